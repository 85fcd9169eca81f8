#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "app/shell/ui/app_bar_buttons.h"

class QWidget;

namespace ovra {

// How the home shell shows its navigation panel: a fixed side rail on wide windows, a drawer that the
// tab pages open with their menu button on narrow ones.
enum class ShellLayoutMode { rail, drawer };

// What the tab pages inside the home shell see of it. It lives on the shell's frame widget; a page finds
// it through its parent chain, so a page built before it is placed in the shell finds it once it is.
class HomeShellScope : public QObject {
  Q_OBJECT
 public:
  HomeShellScope(QWidget *frame, std::function<void()> openDrawer);

  ShellLayoutMode layoutMode() const { return mode_; }
  void setLayoutMode(ShellLayoutMode mode);

  // The nearest scope above the widget, or none outside the home shell.
  static HomeShellScope *of(const QWidget *widget);
  // The open-drawer callback of the nearest scope while it shows the drawer layout, else none.
  static std::function<void()> drawerCallbackOf(const QWidget *widget);
  // The leading app-bar control of every tab page: a ShellMenuButton that shows itself only while the
  // surrounding shell is narrow.
  static QWidget *menuButtonOf(QWidget *page);

 signals:
  void layoutModeChanged(ovra::ShellLayoutMode mode);

 private:
  std::function<void()> openDrawer_;
  ShellLayoutMode mode_ = ShellLayoutMode::rail;
};

// The app-bar "menu" button of a tab page: icon `menu`, tooltip "菜单", opening the shell's drawer. It
// follows the nearest HomeShellScope as it is moved into place and as the window crosses the width.
class ShellMenuButton : public AppBarIconButton {
  Q_OBJECT
 public:
  explicit ShellMenuButton(QWidget *parent = nullptr);
  // Whether the button is offered now (the surrounding shell shows the drawer layout).
  bool isOffered() const { return offered_; }

 protected:
  bool event(QEvent *event) override;

 private:
  void attach();
  void follow(ShellLayoutMode mode);

  QPointer<HomeShellScope> scope_;
  QMetaObject::Connection connection_;
  bool offered_ = false;
};

}  // namespace ovra
