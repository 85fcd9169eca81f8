/*
 * Sets the rail, its divider and the bannered tab content in a row, with the drawer as an overlay
 * outside that layout. The width picks rail or drawer in applyWidth, which hands the mode to the
 * scope for the pages below. A chosen tab goes through selectTab, which tracks the view, moves the
 * navigation and has followBranch mark the tab in both panels. The heartbeat is made with the
 * shell but starts when it is first shown.
 */
#include "app/shell/home/home_shell.h"

#include "app/data/core_providers.h"
#include "app/shell/home/navigation_panel.h"
#include "app/shell/home/session_banner.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace ovra {

const StateProvider<int> homeTabTapCountProvider{"homeTabTapCountProvider", [](ProviderRef &) { return 0; }};

namespace home_shell_detail {

// The dimmed layer under the open drawer; a tap on it closes the drawer.
class DrawerScrim : public QWidget {
 public:
  DrawerScrim(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap)) {}

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), appTheme().shell.drawerScrim); }
  void mousePressEvent(QMouseEvent *event) override {
    // A press that the drawer panel leaves unhandled travels up to this parent as well. childAt
    // finds the panel at that point, so only a press beside it closes the drawer.
    if (!childAt(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

class VerticalRule : public QWidget {
 public:
  explicit VerticalRule(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), themeOf(this).colors.outlineVariant); }
};

}  // namespace home_shell_detail

HomeShell::HomeShell(ServiceContainer &container, ShellNavigation &navigation, QWidget *branchContent, QWidget *parent)
    : QWidget(parent), container_(&container), navigation_(navigation) {
  setObjectName(QStringLiteral("home_shell"));
  // The long-lived download services first: their start-up reads run while the rest of the shell is built.
  keptAlive_ = featureHooks().keepShellServicesAlive(container);
  // Must be a direct child of this frame, where HomeShellScope::of looks for it, and must exist
  // before applyWidth sets its mode.
  scope_ = new HomeShellScope(this, [this] { openDrawer(); });

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  rail_ = new NavigationPanel(container, true, this);
  row->addWidget(rail_);
  railDivider_ = new home_shell_detail::VerticalRule(this);
  row->addWidget(railDivider_);
  banner_ = new SessionBanner(container, branchContent, this);
  row->addWidget(banner_, 1);

  drawerLayer_ = new home_shell_detail::DrawerScrim([this] { closeDrawer(); }, this);
  drawerLayer_->setObjectName(QStringLiteral("navigation_drawer_layer"));
  // A child of the dimmed layer, so the panel is shown and hidden together with it.
  drawerPanel_ = new NavigationPanel(container, false, drawerLayer_);
  drawerLayer_->hide();

  for (NavigationPanel *panel : {rail_, drawerPanel_}) {
    const bool inDrawer = panel == drawerPanel_;
    connect(panel, &NavigationPanel::tabChosen, this, [this, inDrawer](int index) {
      if (inDrawer) closeDrawer();
      selectTab(index);
    });
    connect(panel, &NavigationPanel::accountChosen, this, [this, inDrawer] {
      if (inDrawer) closeDrawer();
      openMineTab();
    });
    connect(panel, &NavigationPanel::closeRequested, this, &HomeShell::closeDrawer);
  }
  // With a navigation that is not an AppRouter there is no signal to follow, and the panels are
  // then marked only here and by selectTab.
  if (auto *router = dynamic_cast<AppRouter *>(&navigation_)) {
    connect(router, &AppRouter::locationChanged, this, &HomeShell::followBranch);
  }
  followBranch();

  QPointer<ServiceContainer> scope(&container);
  TimerSource *timers = &TimerSource::system();
  try {
    timers = container.read(appTimerSourceProvider);
  } catch (...) {
    // The event loop's timers, when the container has none of its own.
  }
  // The tracker is read when the heartbeat asks for it, not now. The callback gives null once the
  // container is gone or when the read throws.
  heartbeat_ = std::make_unique<AppHeartbeat>(
      [scope]() -> AnalyticsTracker * {
        if (!scope) return nullptr;
        try {
          return scope->read(analyticsTrackerProvider).get();
        } catch (...) {
          return nullptr;
        }
      },
      *timers);
  applyWidth(width());
}

HomeShell::~HomeShell() = default;

void HomeShell::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The shell's state starts with its first showing: one view of the current tab, then the heartbeat.
  if (!heartbeat_->isRunning()) heartbeat_->start(navigation_.currentBranch());
}

void HomeShell::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyWidth(event->size().width());
}

void HomeShell::applyWidth(int width) {
  // A width of 980 gives the rail, 979 the drawer.
  const ShellLayoutMode mode = width >= kRailBreakpoint ? ShellLayoutMode::rail : ShellLayoutMode::drawer;
  rail_->setVisible(mode == ShellLayoutMode::rail);
  railDivider_->setVisible(mode == ShellLayoutMode::rail);
  if (mode == ShellLayoutMode::rail) closeDrawer();
  // The row layout does not manage the overlay, so its size has to follow the shell by hand.
  drawerLayer_->setGeometry(rect());
  drawerPanel_->setGeometry(0, 0, drawerPanel_->width(), height());
  scope_->setLayoutMode(mode);
}

// Also false while the shell itself is hidden, because isVisible depends on the ancestors too.
bool HomeShell::drawerOpen() const { return drawerLayer_->isVisible(); }

void HomeShell::openDrawer() {
  if (layoutMode() != ShellLayoutMode::drawer) return;
  drawerLayer_->setGeometry(rect());
  drawerPanel_->setGeometry(0, 0, drawerPanel_->width(), height());
  drawerLayer_->show();
  drawerLayer_->raise();
}

void HomeShell::closeDrawer() { drawerLayer_->hide(); }

void HomeShell::trackTabView(int index) {
  if (index < 0 || index >= static_cast<int>(shellTabs().size()) || !container_) return;
  try {
    AppHeartbeat::trackTabView(container_->read(analyticsTrackerProvider).get(), index);
  } catch (...) {
    // Analytics never stops a tab from opening.
  }
}

void HomeShell::selectTab(int index) {
  trackTabView(index);
  if (index == 0 && container_)
    container_->setState(homeTabTapCountProvider, container_->read(homeTabTapCountProvider) + 1);
  // The second argument tells whether the current tab was chosen again: choosing 2 on branch 2
  // passes true, on branch 0 false. It has to be worked out before the branch moves.
  navigation_.goBranch(index, index == navigation_.currentBranch());
  followBranch();
}

void HomeShell::openMineTab() {
  // Index 3 is the tab without a list entry. When it is current already, nothing is tracked or
  // moved.
  if (navigation_.currentBranch() != 3) selectTab(3);
}

void HomeShell::followBranch() {
  const int current = navigation_.currentBranch();
  rail_->setCurrentIndex(current);
  drawerPanel_->setCurrentIndex(current);
}

}  // namespace ovra
