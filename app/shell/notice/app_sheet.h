#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace ovra {

// A modal bottom sheet over a window: a dimmed barrier (a tap on it closes the sheet) and the content
// at the bottom, which may take the full height.
class AppSheetOverlay : public QWidget {
  Q_OBJECT
 public:
  AppSheetOverlay(QWidget *window, QWidget *content);
  void close();
  bool isClosed() const { return closed_; }

 signals:
  void closed();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void place();

  QPointer<QWidget> content_;
  bool closed_ = false;
};

// The dimmed layer of a sheet, laid over a window while a dialog of its own window asks something, so the
// question stands apart from the page. It follows the window's size and goes away with the object.
class ModalBackdrop : public QWidget {
  Q_OBJECT
 public:
  explicit ModalBackdrop(QWidget *window);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

// Builds the content of the resource-link sheet for a link; close() ends the sheet.
using LinkSheetBuilder = std::function<QWidget *(const QString &link, std::function<void()> close)>;

// The content the resource part of the app gives for a link; until it does, a plain card shows the link.
void setLinkSheetBuilder(LinkSheetBuilder builder);

// Opens the resource-link sheet for a link over the window of context and completes when it closes.
// Without a context nothing opens.
QCoro::Task<void> showAppSheet(QWidget *context, QString link);

}  // namespace ovra
