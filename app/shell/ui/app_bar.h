#pragma once

// The page app bar of the theme: page background, a 1-px bottom border in outline variant, the leading
// control, a left-aligned title (title medium, weight 600) and the actions. Plain icons inside take the
// bar's icon colours: on surface for the leading control, on surface variant for the actions.

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace ovra {

class AppBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 56;

  explicit AppBar(const QString &title, QWidget *parent = nullptr);

  // The leading control (tab pages pass the shell's menu button; nullptr leaves the slot out).
  void setLeading(QWidget *leading);
  // Actions in order from the title towards the end; each is usually an AppBarActionSlot.
  void addAction(QWidget *action);
  void setTitle(const QString &title);
  QLabel *titleLabel() const { return title_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QHBoxLayout *row_;
  QWidget *leadingBox_;
  QLabel *title_;
  QWidget *actionsBox_;
};

// A horizontal divider in the theme's divider colour (0.75 thick, no extra space).
class Divider : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget *parent = nullptr);
  QSize sizeHint() const override { return QSize(1, 1); }

 protected:
  void paintEvent(QPaintEvent *) override;
};

}  // namespace ovra
