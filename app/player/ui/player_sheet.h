#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

// A bottom sheet drawn inside the page over a dimmed barrier (a press on the barrier dismisses it).
// It is awaited as a task for the index of the chosen entry, never run as a nested event loop.
class PlayerSheet : public QWidget {
  Q_OBJECT
 public:
  PlayerSheet(QWidget *page, QWidget *content);
  // Ends the sheet with an entry's index, or none when dismissed; the sheet then deletes itself.
  void finish(std::optional<int> choice);
  QCoro::Task<std::optional<int>> result();
  QWidget *content() const { return content_; }

 signals:
  void finished();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void place();

  QWidget *content_;
  std::optional<int> choice_;
  bool done_ = false;
};

// One entry of a sheet: icon, title and an optional second line; a press chooses it.
QWidget *makeSheetEntry(PlayerSheet *sheet, int index, const char *icon, const QString &title,
                        const std::optional<QString> &subtitle);

}  // namespace ovra
