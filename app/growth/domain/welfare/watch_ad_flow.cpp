/*
 * Carries a tap through one chain: watchAd takes the ad prepared earlier or starts a session,
 * onSessionReady passes it to showNative or startCountdown, and both lead to startVerifying. From
 * there pollOnce and pollReward alternate through a timer until onRewarded, onRewardFailed or
 * failFlow ends the run. The card sees only state_, whose busy() keeps a second run out. The
 * countdown and the polling waits share adTimer_, one at a time, while cooldownTicker_ runs
 * independently. preparedAd_ and pendingPreparation_ link the chain to prefetchAdSession, which
 * prepares the next ad before anyone taps.
 */
#include "app/growth/domain/welfare/watch_ad_flow.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/core/app_error.h"
#include "app/core/container/service_container.h"
#include "app/core/spawn_guarded.h"
#include "app/core/user_messages.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"

#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace ovra {

namespace {

// One day. startCooldown clamps to it, which also keeps the later cast to int in range.
constexpr qint64 kLongestPauseSeconds = 86400;

const QString &watchAdSource() {
  static const QString source = QStringLiteral("watch ad flow");
  return source;
}

// Completes the shared preparation with whatever its run gave; a throw counts as nothing prepared.
QCoro::Task<void> fulfilPreparation(std::shared_ptr<QPromise<std::shared_ptr<PreparedAdSession>>> promise,
                                    QCoro::Task<std::shared_ptr<PreparedAdSession>> run) {
  // Stays null when the run throws, so waiters get the same answer as for an ad that could not be
  // prepared.
  std::shared_ptr<PreparedAdSession> prepared;
  try {
    prepared = co_await std::move(run);
  } catch (...) {
  }
  // Reached on success and on failure alike: takePreparedSession and prefetchAdSession wait on
  // this future and would hang if it were never finished.
  promise->addResult(prepared);
  promise->finish();
}

// pollCount is already increased for the coming wait, so it starts at 1. Waits 1 to 15 take 2 s
// (30 s together), waits 16 to 33 take 5 s (90 s more), and after these two minutes of waiting
// each further one takes 15 s.
std::chrono::milliseconds pollInterval(int pollCount) {
  if (pollCount <= 15) return std::chrono::seconds(2);
  if (pollCount <= 33) return std::chrono::seconds(5);
  return std::chrono::seconds(15);
}

// Failures worth asking again: no error at all, the network, the service's own trouble or its rate limit.
bool isPassingFailure(const AppErrorPtr &error) {
  if (!error) return true;
  if (error->is<NetworkError>()) return true;
  // Other service errors will not change by asking again, so onRewardPollFailed ends the run on
  // them.
  return error->is<ApiError>() &&
         (error->code() == AppErrorCode::serverError || error->code() == AppErrorCode::rateLimited);
}

}  // namespace

// Container, clock and timer source are kept by reference and must outlive the flow. Nothing
// starts here: the first preparation comes from prefetchAdSession or a tap.
WatchAdFlow::WatchAdFlow(ServiceContainer &container, const Clock &clock, TimerSource &timers, PageActions actions,
                         QObject *parent)
    : QObject(parent), container_(container), clock_(clock), timers_(timers), actions_(std::move(actions)) {}

// Only a finished preparation is given up here. One whose provider is still preparing finds the
// flow gone after its wait in prepareSessionSteps and cancels its own session there.
WatchAdFlow::~WatchAdFlow() {
  adTimer_.reset();
  cooldownTicker_.reset();
  if (PreparedPtr prepared = std::exchange(preparedAd_, nullptr))
    spawnGuarded(prepared->provider->cancel(prepared->session), watchAdSource());
}

// Keeps the configured order, which matters because both the tap and the prefetch use the first
// entry.
std::vector<RewardAdPlacement> WatchAdFlow::enabledPlacements() const {
  std::vector<RewardAdPlacement> enabled;
  try {
    for (const RewardAdPlacement &placement : container_.read(rewardAdPlacementsProvider))
      if (placement.enabled) enabled.push_back(placement);
  } catch (...) {
    // Without a configuration nothing is offered.
  }
  return enabled;
}

// A session expiring at this very instant is already unusable. Only created and showing sessions
// can still be shown; the later statuses mean the ad is over.
bool WatchAdFlow::isUsable(const AdSession &session) const {
  return Instant::fromDateTime(session.expiresAt) > clock_.now() &&
         (session.status == AdSessionStatus::created || session.status == AdSessionStatus::showing);
}

// The message is replaced together with the stage: nullopt clears it, so a caller that wants to
// keep the text must pass state_.message back in.
void WatchAdFlow::setStage(WelfareStage stage, std::optional<QString> message) {
  state_.stage = stage;
  state_.message = message.value_or(QString());
  emit changed();
}

void WatchAdFlow::showWaitNotice(qint64 seconds) {
  if (actions_.showInfoNotice)
    actions_.showInfoNotice(QStringLiteral("请稍等"), QStringLiteral("%1 秒后可看下一条").arg(seconds));
}

// Gives a notice for a pause or a missing placement before any coroutine starts, and stays silent
// while a run is under way.
void WatchAdFlow::onWatchAdTap() {
  if (busy()) return;
  if (state_.cooldownSeconds >= 1) {
    showWaitNotice(state_.cooldownSeconds);
    return;
  }
  const std::vector<RewardAdPlacement> placements = enabledPlacements();
  if (placements.empty()) {
    if (actions_.showInfoNotice) actions_.showInfoNotice(QStringLiteral("暂时没有可参加的激励任务"), QString());
    return;
  }
  spawnGuarded(watchAd(placements.front()), watchAdSource());
}

QCoro::Task<void> WatchAdFlow::watchAd(RewardAdPlacement placement) {
  // Repeated from onWatchAdTap because this method is public. A QCoro task runs at once up to its
  // first wait, so the loading stage below is set before the caller gets control back and a second
  // call stops here.
  if (busy()) co_return;
  if (state_.cooldownSeconds >= 1) {
    showWaitNotice(state_.cooldownSeconds);
    co_return;
  }
  cancelAdTimer();
  state_.showingSeconds = 0;
  setStage(WelfareStage::loading, std::nullopt);
  QPointer<WatchAdFlow> self(this);
  // Joins a preparation already running instead of opening a second session beside it. For
  // countdown providers the answer is null, and the run goes on to the plain start below.
  auto taking = takePreparedSession(placement);
  const PreparedPtr prepared = co_await std::move(taking);
  if (!self) co_return;
  if (prepared) {
    // The true tells onSessionReady that the provider has already prepared this session.
    auto ready = onSessionReady(prepared->session, prepared->provider, true);
    co_await std::move(ready);
    co_return;
  }
  // For example, a preparation that threw an error with a retry time has called startCooldown.
  // Starting a session now would ignore that pause.
  if (state_.cooldownSeconds >= 1) {  // a pause began meanwhile
    setStage(WelfareStage::idle, std::nullopt);
    co_return;
  }
  const std::shared_ptr<AdvertisementService> service = container_.read(advertisementServiceProvider);
  auto starting = service->startSession(placement);
  const Result<AdSession> started = co_await std::move(starting);
  if (!self) co_return;
  if (started.isSuccess()) {
    const AdSession session = started.value();
    // Looked up by the provider the session names, which may differ from the one in the placement.
    const std::shared_ptr<RewardAdProvider> provider =
        container_.read(rewardAdProviderRegistryProvider)->lookup(session.provider);
    auto ready = onSessionReady(session, provider, false);
    co_await std::move(ready);
    co_return;
  }
  // A refusal with a waiting time is treated as a pause, not a failure: the stage returns to idle
  // and the notice names the seconds.
  const qint64 seconds = applyRetryAfter(started.error());
  if (seconds >= 1) {
    setStage(WelfareStage::idle, std::nullopt);
    showWaitNotice(seconds);
    co_return;
  }
  failFlow(started.error() ? userMessageFor(started.error()) : QStringLiteral("广告会话创建失败，请稍后重试。"));
}

// Returns at once with a future for the result; the caller must store it in pendingPreparation_ so
// that others can join it. The run may already have finished by then, in which case the future
// simply holds its answer.
std::shared_ptr<WatchAdFlow::Preparation> WatchAdFlow::startPreparation(RewardAdPlacement placement) {
  auto promise = std::make_shared<QPromise<PreparedPtr>>();
  auto preparation = std::make_shared<Preparation>();
  preparation->future = promise->future();
  promise->start();
  spawnGuarded(fulfilPreparation(promise, prepareSession(std::move(placement))), watchAdSource());
  return preparation;
}

QCoro::Task<WatchAdFlow::PreparedPtr> WatchAdFlow::takePreparedSession(RewardAdPlacement placement) {
  // After a successful prefetch pendingPreparation_ is still set, so its finished future delivers
  // the waiting ad here. Without one, the preparation starts now.
  if (!pendingPreparation_) pendingPreparation_ = startPreparation(placement);
  // Remembers which preparation was awaited: another may have taken its place by the time the
  // answer arrives, and that one must not be cleared.
  const std::shared_ptr<Preparation> awaited = pendingPreparation_;
  QPointer<WatchAdFlow> self(this);
  QFuture<PreparedPtr> future = awaited->future;
  const PreparedPtr answer = co_await future;
  if (!self) co_return PreparedPtr();
  // Comparing with preparedAd_ lets only one taker have the ad. The first clears the member, so a
  // second one waiting on the same future gets null.
  if (answer && answer == preparedAd_) {
    preparedAd_.reset();
    if (pendingPreparation_ == awaited) pendingPreparation_.reset();
    // The ad may have waited a long time or belong to another placement. Then its session is
    // cancelled and null makes watchAd start a fresh one.
    if (answer->session.placement == placement.id && isUsable(answer->session)) co_return answer;
    auto cancelled = answer->provider->cancel(answer->session);
    co_await std::move(cancelled);
    co_return PreparedPtr();
  }
  if (pendingPreparation_ == awaited) pendingPreparation_.reset();
  co_return PreparedPtr();
}

// Turns a throw into nothing prepared, after starting the pause if the error carries a retry time.
// No failure stage is set, since a preparation may run without the user having asked for an ad.
QCoro::Task<WatchAdFlow::PreparedPtr> WatchAdFlow::prepareSession(RewardAdPlacement placement) {
  QPointer<WatchAdFlow> self(this);
  try {
    auto steps = prepareSessionSteps(placement);
    PreparedPtr prepared = co_await std::move(steps);
    co_return prepared;
  } catch (...) {
    const AppErrorPtr error = AppError::fromCurrent();
    if (self) applyRetryAfter(error);
  }
  co_return PreparedPtr();
}

QCoro::Task<WatchAdFlow::PreparedPtr> WatchAdFlow::prepareSessionSteps(RewardAdPlacement placement) {
  // Only providers that show a native ad are prepared in advance.
  const std::shared_ptr<RewardAdProviderRegistry> registry = container_.read(rewardAdProviderRegistryProvider);
  const std::shared_ptr<RewardAdProvider> expected = registry->lookup(placement.provider);
  if (!expected->isAvailable() || expected->usesCountdown()) co_return PreparedPtr();
  QPointer<WatchAdFlow> self(this);
  const std::shared_ptr<AdvertisementService> service = container_.read(advertisementServiceProvider);
  auto starting = service->startSession(placement);
  const Result<AdSession> started = co_await std::move(starting);
  // A failed start is not reported from here: null sends a waiting watchAd to its own
  // startSession, whose error is then shown.
  if (!self || started.isFailure()) co_return PreparedPtr();
  const AdSession session = started.value();
  if (!isUsable(session)) co_return PreparedPtr();
  const std::shared_ptr<RewardAdProvider> provider = registry->lookup(session.provider);
  // Checked a second time because the service may have assigned the session to another provider
  // than the placement named.
  if (!provider->isAvailable() || provider->usesCountdown()) co_return PreparedPtr();
  auto preparing = provider->prepare(session);
  const bool ready = co_await std::move(preparing);
  // Preparing takes time, so the expiry is tested again. A session that can no longer be used is
  // cancelled instead of being left open with the provider.
  if (!ready || !self || !isUsable(session)) {
    auto cancelled = provider->cancel(session);
    co_await std::move(cancelled);
    co_return PreparedPtr();
  }
  // The member and the returned pointer share one object; takePreparedSession relies on that
  // identity.
  preparedAd_ = std::make_shared<PreparedAdSession>(PreparedAdSession{session, provider});
  co_return PreparedPtr(preparedAd_);
}

// Prepares the next ad if the user could still earn from it, otherwise returns quietly. force
// passes over both the local pause and the one in the reward history; showPreparing raises the
// preparing flag for the card while the work runs.
QCoro::Task<void> WatchAdFlow::prefetchAdSession(bool force, bool showPreparing) {
  // At most one ad is kept ready, and a running preparation is left to finish.
  if (preparedAd_ || pendingPreparation_ || (!force && state_.cooldownSeconds >= 1)) co_return;
  QPointer<WatchAdFlow> self(this);
  std::optional<SpeedStoneRules> rules;
  try {
    const AsyncValue<SpeedStoneRules> current = container_.read(crystalRulesProvider);
    if (current.valueOrNull()) rules = *current.valueOrNull();
  } catch (...) {
  }
  const std::vector<int> ladder = rules ? rules->adRewardLadder : std::vector<int>{};
  // Loaded rules without tiers offer no reward. Rules that are not loaded do not stop the
  // prefetch.
  if (rules && ladder.empty()) co_return;

  std::optional<AdRewardStatus> status;
  try {
    const AsyncValue<AdRewardHistory> current = container_.read(adRewardHistoryProvider);
    if (current.valueOrNull()) {
      status = current.valueOrNull()->today;
    } else {
      // No value yet, so this waits for the history instead of guessing the user's count for
      // today.
      auto next = container_.future(adRewardHistoryProvider);
      const AdRewardHistory history = co_await std::move(next);
      status = history.today;
    }
  } catch (...) {
    // A failed history leaves the status absent.
  }
  if (!self) co_return;
  // The service still counts a pause: show it now and leave the prefetch to the tick that ends it.
  if (!force && status && status->cooldownRemainingSeconds > 0) {
    startCooldown(status->cooldownRemainingSeconds);
    co_return;
  }
  // The daily limit comes from the rules, else from the status, else from the ladder's length, and
  // never exceeds that length. With a rules limit of 0, a status limit of 8 and 5 tiers it becomes
  // 8 and is then clamped to 5, so after 5 rewarded ads nothing more is prepared.
  int limit = rules ? rules->adRewardDailyLimit : 0;
  if (limit < 1) limit = status ? status->dailyLimit : 0;
  if (!ladder.empty()) {
    if (limit < 1) limit = int(ladder.size());
    limit = std::clamp(limit, 0, int(ladder.size()));
  }
  // A limit still at 0 means it is unknown, which does not block the prefetch.
  if (status && limit >= 1 && status->rewarded >= limit) co_return;

  const std::vector<RewardAdPlacement> placements = enabledPlacements();
  if (placements.empty()) co_return;
  const std::shared_ptr<RewardAdProvider> provider =
      container_.read(rewardAdProviderRegistryProvider)->lookup(placements.front().provider);
  // prepareSessionSteps would refuse these providers too; testing here keeps the preparing flag
  // from flashing for nothing.
  if (!provider->isAvailable() || provider->usesCountdown()) co_return;

  if (showPreparing) {
    state_.preparing = true;
    emit changed();
  }
  const std::shared_ptr<Preparation> preparation = startPreparation(placements.front());
  pendingPreparation_ = preparation;
  QFuture<PreparedPtr> future = preparation->future;
  co_await future;
  if (!self) co_return;
  // Clears a preparation that gave nothing, or the first check would block later prefetches. A
  // successful one stays for takePreparedSession.
  if (!preparedAd_ && pendingPreparation_ == preparation) pendingPreparation_.reset();
  if (showPreparing) {
    state_.preparing = false;
    emit changed();
  }
}

QCoro::Task<void> WatchAdFlow::onSessionReady(AdSession session, std::shared_ptr<RewardAdProvider> provider,
                                              bool prepared) {
  // The service may hand back a session that is already settled, so the final statuses are dealt
  // with before the provider is involved.
  if (session.status == AdSessionStatus::rewarded) {
    onRewarded(session);
    co_return;
  }
  if (session.status == AdSessionStatus::failed || session.status == AdSessionStatus::expired) {
    onRewardFailed(session);
    co_return;
  }
  if (!provider->isAvailable()) {
    failFlow(QStringLiteral("广告渠道「") + session.provider +
             QStringLiteral("」尚未接入本版本客户端，请升级 App 后重试。"));
    co_return;
  }
  QPointer<WatchAdFlow> self(this);
  if (!prepared) {
    auto preparing = provider->prepare(session);
    const bool ready = co_await std::move(preparing);
    if (!self) co_return;
    if (!ready) {
      failFlow(QStringLiteral("广告展示准备失败，请稍后重试。"));
      co_return;
    }
  }
  if (provider->usesCountdown())
    startCountdown(session, *provider);
  else {
    auto shown = showNative(session, provider);
    co_await std::move(shown);
  }
}

QCoro::Task<void> WatchAdFlow::showNative(AdSession session, std::shared_ptr<RewardAdProvider> provider) {
  state_.showingSeconds = 0;
  // Passes the current message back because setStage would otherwise clear it.
  setStage(WelfareStage::showing, state_.message);
  QPointer<WatchAdFlow> self(this);
  auto shown = provider->show(session);
  co_await std::move(shown);  // the answer is not used: only the service's confirmation pays
  if (!self) co_return;
  auto verifying = startVerifying(session);
  co_await std::move(verifying);
}

// Shows the provider's seconds and counts them down by one per tick. From 3 the card shows 3, 2,
// 1, and the third tick starts the verification; a start of 1 or less gets there on the first
// tick.
void WatchAdFlow::startCountdown(const AdSession &session, const RewardAdProvider &provider) {
  state_.showingSeconds = provider.countdownSeconds(session);
  setStage(WelfareStage::showing, state_.message);
  cancelAdTimer();
  QPointer<WatchAdFlow> self(this);
  adTimer_ = timers_.periodic(std::chrono::seconds(1), [self, session] {
    if (!self) return;
    const int next = self->state_.showingSeconds - 1;
    if (next > 0) {
      self->state_.showingSeconds = next;
      emit self->changed();
      return;
    }
    const AdSession verified = session;  // the timer goes next, and this callback's copy with it
    self->cancelAdTimer();
    self->state_.showingSeconds = 0;
    spawnGuarded(self->startVerifying(verified), watchAdSource());
  });
}

// Sets a new deadline and count for this session, then asks the service at once; waits come only
// between later looks.
QCoro::Task<void> WatchAdFlow::startVerifying(AdSession session) {
  pollDeadline_ = Instant::fromDateTime(session.expiresAt);
  pollCount_ = 0;
  setStage(WelfareStage::verifying, std::nullopt);
  auto first = pollOnce(session.id);
  co_await std::move(first);
}

// One look at the session. Further looks are started by a timer, not by a loop in here, so
// resetting adTimer_ is enough to stop those still to come. The id is taken by value because the
// task outlives the timer callback that started it.
QCoro::Task<void> WatchAdFlow::pollOnce(QString sessionId) {
  QPointer<WatchAdFlow> self(this);
  const std::shared_ptr<AdvertisementService> service = container_.read(advertisementServiceProvider);
  auto polling = service->pollSession(sessionId);
  const Result<AdSession> answer = co_await std::move(polling);
  if (!self) co_return;
  if (answer.isFailure()) {
    onRewardPollFailed(sessionId, answer.error());
    co_return;
  }
  auto next = onRewardStatus(answer.value());
  co_await std::move(next);
}

// completed and verified still count as waiting: a run succeeds only on rewarded. An unknown
// status ends the run instead of being polled until the deadline.
QCoro::Task<void> WatchAdFlow::onRewardStatus(AdSession session) {
  switch (session.status) {
    case AdSessionStatus::created:
    case AdSessionStatus::showing:
    case AdSessionStatus::completed:
    case AdSessionStatus::verified:
      pollReward(session);
      break;
    case AdSessionStatus::rewarded:
      onRewarded(session);
      break;
    case AdSessionStatus::failed:
    case AdSessionStatus::expired:
      onRewardFailed(session);
      break;
    case AdSessionStatus::unknown:
      failFlow(QStringLiteral("奖励状态暂时识别不了，请稍后刷新看看。"));
      break;
  }
  co_return;
}

// Schedules the next look, or fails once the session's time is up. The deadline is tested only for
// sessions still waiting, so a rewarded answer that arrives late is still accepted.
void WatchAdFlow::pollReward(const AdSession &session) {
  const Instant expires = Instant::fromDateTime(session.expiresAt);
  // Later answers may shorten the deadline but never extend it.
  if (!pollDeadline_ || expires < *pollDeadline_) pollDeadline_ = expires;
  const Instant now = clock_.now();
  if (!(*pollDeadline_ > now)) {
    failFlow(QStringLiteral("广告确认已超过本次会话有效期，请重新观看。"));
    return;
  }
  ++pollCount_;
  // The last wait ends at the deadline itself (rounded up, so the next look finds it passed).
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pollDeadline_ - now);
  // With 4.2 s left and a 15 s interval the wait is 4200 ms.
  const std::chrono::milliseconds delay = std::min(pollInterval(pollCount_), left);
  // The text changes after the fifteenth wait, when the promised 30 seconds have been spent
  // waiting.
  setStage(WelfareStage::verifying, pollCount_ <= 15
                                        ? QStringLiteral("平台正在确认奖励，通常 30 秒内到账。")
                                        : QStringLiteral("平台仍在确认奖励，到账后会自动刷新，请保持页面打开。"));
  cancelAdTimer();
  QPointer<WatchAdFlow> self(this);
  const QString sessionId = session.id;
  adTimer_ = timers_.singleShot(delay, [self, sessionId] {
    if (self) spawnGuarded(self->pollOnce(sessionId), watchAdSource());
  });
}

// A passing failure before the deadline is retried after 3 s. pollCount_ stays as it is, so a bad
// connection does not push the schedule towards its longer intervals.
void WatchAdFlow::onRewardPollFailed(const QString &sessionId, const AppErrorPtr &error) {
  if (pollDeadline_ && *pollDeadline_ > clock_.now() && isPassingFailure(error)) {
    setStage(WelfareStage::verifying, QStringLiteral("网络有些波动，正在继续确认奖励，请稍候。"));
    cancelAdTimer();
    QPointer<WatchAdFlow> self(this);
    adTimer_ = timers_.singleShot(std::chrono::seconds(3), [self, sessionId] {
      if (self) spawnGuarded(self->pollOnce(sessionId), watchAdSource());
    });
    return;
  }
  failFlow(error ? userMessageFor(error) : QStringLiteral("查询奖励状态失败，请稍后重试。"));
}

// Ends a run with success: notice first, then the pause, then the refreshes. An amount of 20 with
// a bonus of 5 is announced as 25, with the bonus named in the subtitle.
void WatchAdFlow::onRewarded(const AdSession &session) {
  cancelAdTimer();
  const std::optional<qint64> amount = session.reward ? session.reward->stoneAmount : std::nullopt;
  const qint64 bonus = session.reward ? session.reward->stoneBonus.value_or(0) : 0;
  const bool capped = session.reward && session.reward->stoneCapped;
  setStage(WelfareStage::success, std::nullopt);
  // Without an amount, or with a total below 1, there is no number to announce. A plain notice
  // then says either that the reward arrived or, when the reward is capped, that today's crystals
  // are used up.
  if (!amount || bonus + *amount < 1) {
    if (actions_.showInfoNotice) {
      if (!session.reward || !capped)
        actions_.showInfoNotice(QStringLiteral("奖励已到账"), QStringLiteral("权益已刷新"));
      else
        actions_.showInfoNotice(QStringLiteral("今日晶石已领满"), QStringLiteral("明天再来"));
    }
  } else if (actions_.showRewardNotice) {
    QStringList notes;
    if (bonus > 0) notes << QStringLiteral("等级加成 +%1").arg(bonus);
    if (capped) notes << QStringLiteral("今日晶石额度已满，本次按剩余额度发放");
    notes << QStringLiteral("权益已刷新");
    actions_.showRewardNotice(int(bonus + *amount), notes.join(QStringLiteral(" · ")), QStringLiteral("广告奖励到账"));
  }
  try {
    // Begins the full pause from the history already at hand, so the button is held back at once;
    // refreshAdRewardStatus then replaces it with the seconds the service reports as remaining.
    const AsyncValue<AdRewardHistory> history = container_.read(adRewardHistoryProvider);
    if (history.valueOrNull() && history.valueOrNull()->today.cooldownSeconds > 0)
      startCooldown(history.valueOrNull()->today.cooldownSeconds);
  } catch (...) {
  }
  container_.invalidate(entitlementsProvider);
  refreshCrystalWallet(container_);
  pollDeadline_.reset();
  pollCount_ = 0;
  spawnGuarded(refreshAdRewardStatus(), watchAdSource());
  if (actions_.refreshProfileAndTasks) spawnGuarded(actions_.refreshProfileAndTasks(), watchAdSource());
}

QCoro::Task<void> WatchAdFlow::refreshAdRewardStatus() {
  QPointer<WatchAdFlow> self(this);
  try {
    auto next = container_.future(adRewardHistoryProvider);
    const AdRewardHistory history = co_await std::move(next);
    if (!self) co_return;
    const int remaining = history.today.cooldownRemainingSeconds;
    // Must come before the prefetch: 0 seconds clears a running pause, and an unforced prefetch
    // returns early while one is shown.
    startCooldown(remaining);
    if (remaining < 1) {
      auto prefetch = prefetchAdSession();
      co_await std::move(prefetch);
    }
  } catch (...) {
    // The card shows what it has; the next refresh tries again.
  }
}

void WatchAdFlow::onRewardFailed(const AdSession &session) {
  cancelAdTimer();
  pollDeadline_.reset();
  pollCount_ = 0;
  QString message;
  const QString reason = session.rejectedReason.value_or(QString()).trimmed();
  // Expiry takes precedence over a rejection reason, and a reason of blanks alone counts as none.
  if (session.status == AdSessionStatus::expired)
    message = QStringLiteral("广告会话已过期，请重新观看。");
  else if (!reason.isEmpty())
    message = QStringLiteral("本次广告没有通过验证（") + reason + QStringLiteral("），未发放奖励。");
  else
    message = QStringLiteral("本次广告没有通过验证，未发放奖励。");
  setStage(WelfareStage::failed, message);
}

// Ends a run with a message. The failed stage is not busy, so the user can tap again, and a
// running pause is left alone.
void WatchAdFlow::failFlow(const QString &message) {
  cancelAdTimer();
  pollDeadline_.reset();
  pollCount_ = 0;
  setStage(WelfareStage::failed, message);
}

// Starts a pause if the error names a waiting time and returns its seconds; 0 means there is none
// and the caller has to report the error itself.
qint64 WatchAdFlow::applyRetryAfter(const AppErrorPtr &error) {
  const std::optional<qint64> seconds = error ? retryAfterSecondsOf(*error) : std::nullopt;
  if (!seconds || *seconds <= 0) return 0;
  startCooldown(*seconds);
  return *seconds;
}

// Replaces any pause already running, even by a shorter one. Zero or a negative number ends the
// pause and signals only if one was shown.
void WatchAdFlow::startCooldown(qint64 seconds) {
  const qint64 s = std::clamp<qint64>(seconds, 0, kLongestPauseSeconds);
  cooldownTicker_.reset();
  if (s > 0) {
    // The end is kept as an instant so that late or skipped ticks can be corrected against the
    // clock.
    cooldownEndsAt_ = clock_.now() + std::chrono::seconds(s);
    state_.cooldownSeconds = int(s);
    emit changed();
    QPointer<WatchAdFlow> self(this);
    cooldownTicker_ = timers_.periodic(std::chrono::seconds(1), [self] {
      if (self) self->onCooldownTick();
    });
    return;
  }
  cooldownEndsAt_.reset();
  if (state_.cooldownSeconds != 0) {
    state_.cooldownSeconds = 0;
    emit changed();
  }
}

void WatchAdFlow::onCooldownTick() {
  if (!cooldownEndsAt_) {
    cooldownTicker_.reset();
    return;
  }
  const qint64 leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(*cooldownEndsAt_ - clock_.now()).count();
  // Rounds up, so 4200 ms shows as 5 and the display reaches 0 only when the time is really over.
  const qint64 byClock = leftMs > 0 ? (leftMs + 999) / 1000 : 0;
  // Each tick goes down by at least one, and by more if the clock says so. From 50 with 9300 ms
  // left it jumps to 10; if the clock was set back and 80 s seem left, it still goes to 49.
  const qint64 next = std::min<qint64>(byClock, std::max(state_.cooldownSeconds - 1, 0));
  if (next < 1) {
    cooldownTicker_.reset();
    cooldownEndsAt_.reset();
    if (state_.cooldownSeconds != 0) {
      state_.cooldownSeconds = 0;
      emit changed();
    }
    // Forced because the loaded history may still hold remaining seconds from before, which would
    // start the pause again.
    spawnGuarded(prefetchAdSession(true, true), watchAdSource());
    return;
  }
  if (next != state_.cooldownSeconds) {
    state_.cooldownSeconds = int(next);
    emit changed();
  }
}

}  // namespace ovra
