#pragma once

#include <QWidget>

#include <functional>

class QTimer;
class QLabel;

namespace ovra {

class InkRipple;

// One list row: leading view, a column of title over subtitle taking the rest, trailing view.
// The whole row is one tap area (tap and long press).
class ActionRow : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QWidget *leading = nullptr;
    QWidget *title = nullptr;
    QWidget *subtitle = nullptr;
    QWidget *trailing = nullptr;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    int minimumHeight = 68;
    QMargins padding{16, 10, 16, 10};
  };

  static constexpr int kLongPressMs = 500;

  explicit ActionRow(Options options, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  Options options_;
  QTimer *longPress_;
  InkRipple *ripple_;
  bool pressed_ = false;
  bool hovered_ = false;
  bool longPressFired_ = false;
};

// A list section title with an optional note at the end.
class SectionHeader : public QWidget {
  Q_OBJECT
 public:
  explicit SectionHeader(const QString &title, const QString &trailingNote = {}, QWidget *parent = nullptr);
  QLabel *titleLabel() const { return title_; }
  QLabel *noteLabel() const { return note_; }  // nullptr without a note

 private:
  QLabel *title_;
  QLabel *note_ = nullptr;
};

}  // namespace ovra
