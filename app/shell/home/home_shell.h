#pragma once

#include "app/core/analytics/app_heartbeat.h"
#include "app/core/container/providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/home/home_shell_scope.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace ovra {

class NavigationPanel;
class SessionBanner;
class ShellNavigation;

// Raised by one each time the home entry of the panel is chosen (even when it is current already): the
// clipboard link watcher looks at the clipboard again on every change.
extern const StateProvider<int> homeTabTapCountProvider;

// The frame around the six tabs: the navigation panel as a side rail from 980 logical pixels on, else as
// a drawer that the tab pages open with their menu button; the session banners above the tab content;
// tab views and the heartbeat to analytics; the download services kept alive while it exists.
class HomeShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRailBreakpoint = 980;

  HomeShell(ServiceContainer &container, ShellNavigation &navigation, QWidget *branchContent,
            QWidget *parent = nullptr);
  ~HomeShell() override;

  void selectTab(int index);
  void openMineTab();
  void openDrawer();
  void closeDrawer();
  void trackTabView(int index);

  ShellLayoutMode layoutMode() const { return scope_->layoutMode(); }
  bool drawerOpen() const;
  NavigationPanel *rail() const { return rail_; }
  NavigationPanel *drawerPanel() const { return drawerPanel_; }
  SessionBanner *banner() const { return banner_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void applyWidth(int width);
  void followBranch();

  QPointer<ServiceContainer> container_;
  ShellNavigation &navigation_;
  HomeShellScope *scope_;
  NavigationPanel *rail_;
  QWidget *railDivider_;
  SessionBanner *banner_;
  QWidget *drawerLayer_;
  NavigationPanel *drawerPanel_;
  std::unique_ptr<AppHeartbeat> heartbeat_;
  WatchHandle keptAlive_;
};

}  // namespace ovra
