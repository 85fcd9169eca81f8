/*
 * Shows one of three frames by sign-in state: a loading view, the signed-out page, or a scrolling
 * list with the welfare content. For a signed-in user the content is thrown away and built anew
 * whenever a watched provider or the page state changes; both signals end in scheduleRebuild,
 * which gathers them into one later build. Clicks go to WelfarePageState or the router, and their
 * effect comes back through the same signals. The reward burst is a child of the page itself, so
 * it outlives these rebuilds.
 */
#include "app/growth/ui/welfare/welfare_page.h"

#include "app/core/config/remote_config.h"
#include "app/core/container/provider_watcher.h"
#include "app/data/core_providers.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/growth/ui/welfare/check_in_card.h"
#include "app/growth/ui/welfare/overlap_column_layout.h"
#include "app/growth/ui/welfare/reward_burst.h"
#include "app/growth/ui/welfare/task_presentation.h"
#include "app/growth/ui/welfare/task_views.h"
#include "app/growth/ui/welfare/watch_ad_card.h"
#include "app/growth/ui/welfare/welfare_header.h"
#include "app/growth/ui/welfare/welfare_page_state.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/kit.h"
#include "app/shell/ui/refresh_indicator.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra {

WelfarePage::WelfarePage(ServiceContainer &container, AppRouter *router, const Clock &clock, TimerSource &timers,
                         QWidget *parent)
    : QWidget(parent),
      container_(container),
      router_(router),
      state_(new WelfarePageState(container, clock, timers, this)) {
  setObjectName(QStringLiteral("welfare_page"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The notice is synced at once, while the content waits for the next pass of the event loop.
  connect(state_, &WelfarePageState::changed, this, [this] {
    syncNotice();
    scheduleRebuild();
  });
  userWatch_ = featureHooks().watchCurrentUser(container, [this](const CurrentUserState &user) { onUser(user); });
  // If the watch has not reported a user during the call above, a default user state makes sure
  // the page has a frame from the start.
  if (!body_) onUser(CurrentUserState{});
}

WelfarePage::~WelfarePage() = default;

// Switches the frame when the presence changes. Other changes to the user are ignored here, so the
// list and its scroll position survive them; the first call always builds.
void WelfarePage::onUser(const CurrentUserState &user) {
  const bool first = body_ == nullptr;
  if (!first && user.presence == presence_) return;
  presence_ = user.presence;
  // The watcher goes first so that it can no longer ask for builds, and the list and column
  // pointers are cleared because showFrame deletes the widgets behind them. A rebuild already
  // queued then finds no column and does nothing.
  delete watcher_;
  watcher_ = nullptr;
  list_ = nullptr;
  column_ = nullptr;
  if (presence_ == UserPresence::unknown) {
    auto *frame = new QWidget;
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new AppBar(QStringLiteral("福利中心"));
    bar->setFixedHeight(68);
    bar->setLeading(HomeShellScope::menuButtonOf(this));
    column->addWidget(bar);
    column->addWidget(new LoadingView(QStringLiteral("正在读取登录状态…")), 1);
    showFrame(frame);
    return;
  }
  if (presence_ == UserPresence::signedOut) {
    showFrame(featureHooks().signedOutPage(container_, QStringLiteral("福利中心")));
    return;
  }
  column_ = new QWidget;
  auto *columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  QPointer<WelfarePage> self(this);
  list_ = new ListPlaceholder(column_, [self] {
    if (self) spawnGuarded(self->pullRefresh());
  });
  indicator_ = new RefreshIndicator(list_);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int offset) { state_->setScrolledPastHeader(offset > kScrolledPastHeaderOffset); });
  showFrame(list_);
  // Both the column and the watcher have to exist before rebuildNow, which returns at once without
  // either. Building here directly fills the list without waiting for the event loop.
  watcher_ = new ProviderWatcher(container_, this, [this] { scheduleRebuild(); });
  rebuildNow();
  // Runs once in the life of the page: signing out and in again builds a new list but does not
  // repeat this step.
  if (!opened_) {
    opened_ = true;
    // After the first frame: the crystal card reads the balance again.
    QTimer::singleShot(0, this, [self] {
      // The user may have signed out, or the page may be gone, between queuing this and running
      // it.
      if (!self || self->presence_ != UserPresence::signedIn) return;
      self->container_.invalidate(crystalBalanceProvider);
      spawnGuarded(self->state_->prefetchAdSession());
    });
  }
}

QCoro::Task<void> WelfarePage::pullRefresh() {
  // A pull while a refresh runs starts nothing; the indicator stays until the refresh has ended.
  if (!indicator_ || indicator_->isRunning()) co_return;
  // The frame can be replaced or the page destroyed while the refresh is awaited. After the wait
  // only this local guarded pointer is used, not a member.
  QPointer<RefreshIndicator> indicator(indicator_);
  indicator->setRunning(true);
  auto refresh = state_->refresh();
  co_await std::move(refresh);
  if (indicator) indicator->setRunning(false);
}

// Takes ownership of the new body and deletes the old one with everything in it. A newly added
// child is stacked above its siblings, so a running burst has to be raised again.
void WelfarePage::showFrame(QWidget *body) {
  delete body_;
  body_ = body;
  layout()->addWidget(body_);
  if (burst_) burst_->raise();
}

// Several changes in one pass of the event loop lead to a single build: the first sets the flag
// and the others return. The delay also matters for clicks, since a build deletes the buttons and
// must not do so while a handler of one of them is still running.
void WelfarePage::scheduleRebuild() {
  if (rebuildPending_ || !column_) return;
  rebuildPending_ = true;
  QPointer<WelfarePage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->rebuildPending_ = false;
    self->rebuildNow();
  });
}

void WelfarePage::rebuildNow() {
  if (!column_ || !watcher_) return;
  // Painting is held back while the column is emptied and refilled, so the half-built state does
  // not flicker on screen.
  setUpdatesEnabled(false);
  buildContent();
  setUpdatesEnabled(true);
  ++builds_;
}

// With push the location goes to pushPage, without it to go. Without a router the call does
// nothing.
void WelfarePage::openRoute(const QString &location, bool push) {
  if (!router_) return;
  if (push)
    router_->pushPage(location);
  else
    router_->go(location);
}

void WelfarePage::buildContent() {
  // The cast relies on onUser having given the column a QVBoxLayout.
  auto *layout = static_cast<QVBoxLayout *>(column_->layout());
  // takeAt only removes the item from the layout, so widget and item are deleted separately. For
  // the stretch at the end widget() is null, and deleting null does nothing.
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto balance = watcher_->watch(crystalBalanceProvider);
  const auto rules = watcher_->watch(crystalRulesProvider);
  const auto profile = watcher_->watch(growthProfileProvider);
  const auto tasks = watcher_->watch(growthTasksProvider);
  // During a reload the previous rules stay in use, so the parts that depend on them do not
  // vanish. The pointer comes from the local value above and is meant for this build only.
  const SpeedStoneRules *rulesAtHand = rules.valueOrNull() ? rules.valueOrNull() : rules.previousOrNull();

  QWidget *headerPanel = buildHeaderPanel(balance, profile, rulesAtHand);
  QWidget *sections = buildSections(profile, tasks, rulesAtHand);
  auto *stack = new QWidget;
  auto *overlap = new OverlapColumnLayout(stack, kSectionsOverlap);
  overlap->addWidget(headerPanel);
  overlap->addWidget(sections);
  layout->addWidget(stack);
  layout->addStretch(1);
}

// The header on the brand gradient: the title row, the crystal card, the level strip and the benefit kinds.
QWidget *WelfarePage::buildHeaderPanel(const AsyncValue<SpeedStoneBalance> &balance,
                                       const AsyncValue<GrowthProfile> &profile, const SpeedStoneRules *rulesAtHand) {
  // The handlers below hold this guarded pointer rather than the page itself, and do nothing once
  // the page is gone.
  QPointer<WelfarePage> self(this);
  const auto openBenefits = [self] {
    if (self) self->openRoute(QStringLiteral("/benefits"), true);
  };
  auto *header = new QWidget;
  auto *headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(14);
  headerColumn->addWidget(buildWelfareTitleRow(HomeShellScope::menuButtonOf(this), [self] {
    if (!self) return;
    auto *sheet = buildWelfareRules();
    // Without this the plain widget would paint no background of its own behind the rules.
    sheet->setAutoFillBackground(true);
    new AppSheetOverlay(self->window(), sheet);
  }));
  headerColumn->addWidget(buildCrystalCard(balance, openBenefits));
  if (QWidget *strip = buildLevelStrip(profile)) headerColumn->addWidget(strip);
  // The benefit row is left out both while no rules are known and when they list no products.
  if (rulesAtHand && !rulesAtHand->products.empty())
    headerColumn->addWidget(buildBenefitKindRow(rulesAtHand->products, openBenefits));
  auto *headerPanel = new GradientPanel(header, QMargins(16, 18, 16, 30), 0);
  headerPanel->setObjectName(QStringLiteral("welfare_header"));
  return headerPanel;
}

// The sections, overlapping the header's foot: check-in, the daily chest, the daily tasks with the watch-ad
// card, the newbie tasks and the more tasks with the invite row.
QWidget *WelfarePage::buildSections(const AsyncValue<GrowthProfile> &profile,
                                    const AsyncValue<std::vector<GrowthTask>> &tasks,
                                    const SpeedStoneRules *rulesAtHand) {
  QPointer<WelfarePage> self(this);
  auto *sections = new QWidget;
  sections->setObjectName(QStringLiteral("welfare_sections"));
  auto *sectionColumn = new QVBoxLayout(sections);
  sectionColumn->setContentsMargins(16, 0, 16, 24);
  sectionColumn->setSpacing(0);
  TaskViewActions actions;
  // This is the address of the state's own set, not a copy, so whoever reads it sees the codes
  // being claimed at that moment.
  actions.claiming = &state_->claimingTaskCodes();
  actions.rules = rulesAtHand;
  actions.claim = [self](const GrowthTask &task) {
    if (self) spawnGuarded(self->state_->claimTask(task));
  };
  actions.go = [self](const GrowthTask &task) {
    if (!self) return;
    // Two kinds do their work on this page through the state. Invites are pushed, while transfer
    // and home are opened with go.
    switch (taskGoAction(task)) {
      case TaskGoAction::checkIn:
        spawnGuarded(self->state_->checkIn());
        break;
      case TaskGoAction::openInvites:
        self->openRoute(QStringLiteral("/invites"), true);
        break;
      case TaskGoAction::switchToTransfer:
        self->openRoute(QStringLiteral("/transfer"), false);
        break;
      case TaskGoAction::switchToHome:
        self->openRoute(QStringLiteral("/home"), false);
        break;
      case TaskGoAction::reportLaunch:
        spawnGuarded(self->state_->completeDailyLogin());
        break;
      case TaskGoAction::none:
        break;
    }
  };
  const auto retryTasks = [self] {
    if (self) self->container_.invalidate(growthTasksProvider);
  };
  // The empty list gives the reference below something to bind to when there are neither tasks nor
  // earlier ones. It has to live as long as taskList, so it cannot be a temporary.
  const std::vector<GrowthTask> none;
  const std::vector<GrowthTask> &taskList = tasks.valueOrNull()      ? *tasks.valueOrNull()
                                            : tasks.previousOrNull() ? *tasks.previousOrNull()
                                                                     : none;

  sectionColumn->addWidget(buildCheckInCard(profile, state_->checkingIn(), [self] {
    if (self) spawnGuarded(self->state_->checkIn());
  }));
  sectionColumn->addSpacing(12);
  // A missing chest also drops its spacing of 18, so no double gap appears between the check-in
  // card and the daily tasks.
  if (QWidget *chest = buildDailyChestCard(taskList, actions)) {
    sectionColumn->addWidget(chest);
    sectionColumn->addSpacing(18);
  }
  const auto adHistory = watcher_->watch(adRewardHistoryProvider);
  const AdRewardHistory *historyAtHand = adHistory.valueOrNull() ? adHistory.valueOrNull() : adHistory.previousOrNull();
  // Today's status is copied out of the history. An empty optional tells the card that nothing is
  // known yet, which is not the same as zero ads watched.
  const std::optional<AdRewardStatus> adStatus =
      historyAtHand ? std::optional<AdRewardStatus>(historyAtHand->today) : std::nullopt;
  QWidget *watchAd = buildWatchAdCard(rulesAtHand, adStatus, state_->watchAdFlow(), [self] {
    if (self) self->state_->watchAd();
  });
  sectionColumn->addWidget(buildTaskSection(QStringLiteral("每日任务"), QStringLiteral("每天 0 点重置"),
                                            {GrowthTaskGroup::daily}, watchAd, tasks, actions, retryTasks));
  sectionColumn->addSpacing(18);
  // The 7 is needed twice: as the default handed to getInt, and as the starting value that remains
  // when reading the configuration throws.
  int windowDays = 7;
  try {
    windowDays = int(watcher_->watch(remoteConfigProvider).getInt(QStringLiteral("growth.newbie.windowDays"), 7));
  } catch (...) {
    // Without a configuration the built-in window applies.
  }
  if (QWidget *newbie = buildNewbieSection(taskList, windowDays, actions)) {
    sectionColumn->addWidget(newbie);
    sectionColumn->addSpacing(18);
  }
  QWidget *invite = buildInviteFriendRow(rulesAtHand, [self] {
    if (self) self->openRoute(QStringLiteral("/invites"), true);
  });
  // This section takes two groups and leads with the invite row, as the daily section leads with
  // the watch-ad card. Both receive the full async value, not taskList, so that they can show
  // loading and errors.
  QWidget *more =
      buildTaskSection(QStringLiteral("更多任务"), QStringLiteral("周任务 · 周期任务"),
                       {GrowthTaskGroup::weekly, GrowthTaskGroup::periodic}, invite, tasks, actions, retryTasks);
  more->setObjectName(QStringLiteral("more-tasks-section"));
  sectionColumn->addWidget(more);
  sectionColumn->addSpacing(14);
  sectionColumn->addWidget(buildTaskFooterNote());
  return sections;
}

// Brings the burst in line with the state's notice and is called on every state change, so it must
// leave a running burst alone. With serial 4 on screen, a change that keeps serial 4 returns
// early, while serial 5 replaces the burst.
void WelfarePage::syncNotice() {
  const auto &notice = state_->notice();
  if (!notice) {
    delete burst_;
    return;
  }
  if (burst_ && burst_->serial() == state_->noticeSerial()) return;
  delete burst_;
  QPointer<WelfarePageState> state(state_);
  // When it ends, the burst hands back its own serial, which lets the state tell which notice has
  // finished.
  burst_ = new RewardBurst(
      *notice, state_->noticeSerial(),
      [state](int serial) {
        if (state) state->noticeFinished(serial);
      },
      this);
  placeNotice();
  burst_->show();
  burst_->raise();
}

// Centres the burst with at least 32 free on each side where the page allows it. A page 400 wide
// gives a width of 320 starting at 40, and one 300 wide gives 236 starting at 32. Below 64 the
// width stops at 0 and does not turn negative.
void WelfarePage::placeNotice() {
  if (!burst_) return;
  const int width = std::min(320, std::max(0, this->width() - 64));
  const QSize hint = burst_->sizeHint();
  // heightForWidth returns -1 for a widget whose height does not depend on its width, and the size
  // hint then decides.
  const int height = std::max(hint.height(), burst_->heightForWidth(width));
  burst_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void WelfarePage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // No layout manages the burst, so it has to be centred again whenever the page changes size.
  placeNotice();
}

}  // namespace ovra
