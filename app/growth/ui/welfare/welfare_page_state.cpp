/*
 * Carries out the check-in, task claims and refreshes of the welfare page and turns their outcomes
 * into notices. A successful check-in or claim puts up its notice, has the crystal wallet
 * refreshed and then waits for the profile and the task list to be read again. The new profile
 * goes through the level comparison, so a level-up found there takes the place of the success
 * notice. Notices share one slot, where a newer one replaces the older and a serial number tells
 * their timers apart. Listeners learn of new state through changed() and read it from the getters.
 */
#include "app/growth/ui/welfare/welfare_page_state.h"

#include "app/core/container/service_container.h"
#include "app/core/user_messages.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/domain/welfare/check_in_cycle.h"
#include "app/growth/ui/welfare/task_presentation.h"

#include <QPointer>

namespace ovra {

namespace {

// Gives the ad flow a finished task to await when the page state is already gone, so its callback
// can return a valid task on both paths.
QCoro::Task<void> welfareNothingToRefresh() { co_return; }

}  // namespace

WelfarePageState::WelfarePageState(ServiceContainer &container, const Clock &clock, TimerSource &timers,
                                   QObject *parent)
    : QObject(parent), container_(container), clock_(clock), timers_(timers) {
  // The callbacks hold a QPointer instead of this, so a call that arrives after the state is
  // destroyed does nothing.
  QPointer<WelfarePageState> self(this);
  WatchAdFlow::PageActions actions;
  actions.showInfoNotice = [self](const QString &title, const QString &subtitle) {
    if (self) self->showInfoNotice(title, subtitle);
  };
  actions.showRewardNotice = [self](int amount, const QString &subtitle, const QString &title) {
    if (self) self->showRewardNotice(amount, subtitle, title);
  };
  actions.refreshProfileAndTasks = [self]() -> QCoro::Task<void> {
    return self ? self->refreshProfileAndTasks() : welfareNothingToRefresh();
  };
  adFlow_ = new WatchAdFlow(container, clock, timers, std::move(actions), this);
  connect(adFlow_, &WatchAdFlow::changed, this, &WelfarePageState::changed);
}

WelfarePageState::~WelfarePageState() = default;

void WelfarePageState::setScrolledPastHeader(bool scrolled) {
  if (scrolled == scrolledPastHeader_) return;
  scrolledPastHeader_ = scrolled;
  // Nothing on the desktop page draws by it (there is no status bar to recolour), so no rebuild follows.
  emit scrolledPastHeaderChanged(scrolled);
}

// checkingIn_ is set before the wait, so a second tap during the request returns at once. It is
// cleared as soon as the answer is in, before the follow-up refresh, so the button does not wait
// for the profile and tasks.
QCoro::Task<void> WelfarePageState::checkIn() {
  if (checkingIn_) co_return;
  checkingIn_ = true;
  emit changed();
  QPointer<WelfarePageState> self(this);
  const std::shared_ptr<GrowthService> growth = container_.read(growthServiceProvider);
  const Result<CheckInResult> result = co_await growth->checkIn();
  if (!self) co_return;
  checkingIn_ = false;
  emit changed();
  if (result.isSuccess()) {
    showNotice(checkInSuccessNotice(result.value()));
    refreshCrystalWallet(container_);
    co_await refreshProfileAndTasks();
    co_return;
  }
  // The cast gives null for an error that is not an ApiError, which then takes the general path
  // below. An earlier check-in is no failure to the user: it gets an info notice, and the refresh
  // brings the page up to date.
  const auto *api = dynamic_cast<const ApiError *>(result.error().get());
  if (api && api->serverCode() == QStringLiteral("ALREADY_CHECKED_IN")) {
    showInfoNotice(QStringLiteral("今天已经签到过了"), QStringLiteral("明天再来"));
    co_await refreshProfileAndTasks();
    co_return;
  }
  showClaimError(userMessageFor(result.error()));
}

// A claim made at 10.0 s suppresses the same code at 14.9 s and lets it through at 15.0 s, because
// the comparison is strict. Codes without a recorded claim are not held back.
bool WelfarePageState::isClaimSuppressed(const QString &code) const {
  const auto found = lastClaimAt_.find(code);
  return found != lastClaimAt_.end() && clock_.now() - found->second < kClaimGuard;
}

// Two guards work per task code: the set blocks a second request while one is running, and the
// time guard blocks one shortly after a success. Different tasks can be claimed side by side. The
// task is taken by value because it is used again after the wait.
QCoro::Task<void> WelfarePageState::claimTask(GrowthTask task) {
  const QString code = task.code;
  if (claimingTaskCodes_.count(code)) co_return;
  if (isClaimSuppressed(code)) {
    showInfoNotice(QStringLiteral("奖励已经领过了"), QStringLiteral("稍后再试"));
    co_return;
  }
  claimingTaskCodes_.insert(code);
  emit changed();
  QPointer<WelfarePageState> self(this);
  const std::shared_ptr<GrowthService> growth = container_.read(growthServiceProvider);
  const Result<TaskClaimResult> result = co_await growth->claimTask(code);
  if (!self) co_return;
  claimingTaskCodes_.erase(code);
  emit changed();
  if (result.isFailure()) {
    showClaimError(taskClaimErrorMessage(*result.error()));
  } else {
    // Only a success starts the time guard, so a failed claim can be tried again straight away.
    lastClaimAt_[code] = clock_.now();
    showNotice(claimSuccessNotice(task, result.value()));
    refreshCrystalWallet(container_);
  }
  // Runs after a failure too, since the refusal may mean that the list on screen is out of date.
  co_await refreshProfileAndTasks();
}

// Both providers are invalidated before the first wait, so neither keeps serving its old value
// while the other loads. Load errors are swallowed here, and a failed profile does not stop the
// wait for the tasks.
QCoro::Task<void> WelfarePageState::refreshProfileAndTasks() {
  QPointer<WelfarePageState> self(this);
  QPointer<ServiceContainer> container(&container_);
  container_.invalidate(growthProfileProvider);
  container_.invalidate(growthTasksProvider);
  try {
    auto profileJob = container_.future(growthProfileProvider);
    const GrowthProfile profile = co_await std::move(profileJob);
    if (!self) co_return;
    announceLevelUp(profile.level);
  } catch (...) {
    // A failed profile only skips the announcement; the sections show their own error.
  }
  // Needed after the catch as well: a failed load can resume this coroutine when the state or the
  // container no longer exists.
  if (!self || !container) co_return;
  try {
    auto tasksJob = container_.future(growthTasksProvider);
    co_await std::move(tasksJob);
  } catch (...) {
  }
}

QCoro::Task<void> WelfarePageState::refresh() {
  QPointer<WelfarePageState> self(this);
  refreshCrystalWallet(container_);
  try {
    auto balanceJob = container_.future(crystalBalanceProvider);
    co_await std::move(balanceJob);
  } catch (...) {
  }
  // A failed balance ends up here too and does not keep the profile and tasks from being
  // refreshed.
  if (!self) co_return;
  co_await refreshProfileAndTasks();
}

QCoro::Task<void> WelfarePageState::completeDailyLogin() {
  QPointer<WelfarePageState> self(this);
  const std::shared_ptr<GrowthService> growth = container_.read(growthServiceProvider);
  co_await growth->reportAppLaunch();
  if (!self) co_return;
  // Done after the report has finished, so that the next read of the list starts later than the
  // report.
  container_.invalidate(growthTasksProvider);
}

void WelfarePageState::watchAd() { adFlow_->onWatchAdTap(); }

QCoro::Task<void> WelfarePageState::prefetchAdSession() { return adFlow_->prefetchAdSession(); }

// The first level seen is only remembered. After that, going from 3 to 4 announces, while 4 to 4
// or a drop to 3 stays silent; the lower level is stored as well, so a later rise to 4 announces
// again.
void WelfarePageState::announceLevelUp(const GrowthLevel &level) {
  const std::optional<int> previous = std::exchange(lastSeenLevel_, level.level);
  if (previous && *previous < level.level)
    showInfoNotice(QStringLiteral("升级啦"), QStringLiteral("Lv%1 %2").arg(level.level).arg(level.levelName));
}

void WelfarePageState::showNotice(WelfareNotice notice) {
  notice_ = std::move(notice);
  // Each notice gets its own number, which its timer carries along. If notice 1 appears at 0 ms
  // and notice 2 at 1000 ms, a call for serial 1 at 2800 ms changes nothing, and notice 2 goes at
  // 3800 ms.
  const int serial = ++noticeSerial_;
  QPointer<WelfarePageState> self(this);
  noticeTimer_ = timers_.singleShot(kNoticeDuration, [self, serial] {
    if (self) self->noticeFinished(serial);
  });
  emit changed();
}

void WelfarePageState::showRewardNotice(int amount, const QString &subtitle, const QString &title) {
  showNotice({title, subtitle, WelfareNoticeKind::reward, amount});
}

void WelfarePageState::showInfoNotice(const QString &title, const QString &subtitle) {
  showNotice({title, subtitle, WelfareNoticeKind::info, 0});
}

void WelfarePageState::showClaimError(const QString &message) {
  showNotice({QStringLiteral("领取失败"), message, WelfareNoticeKind::error, 0});
}

void WelfarePageState::noticeFinished(int serial) {
  // A second call for the same serial finds the slot empty and sends no further changed().
  if (serial != noticeSerial_ || !notice_) return;
  notice_.reset();
  emit changed();
}

}  // namespace ovra
