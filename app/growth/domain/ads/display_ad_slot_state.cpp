/*
 * Drives one banner place through a cycle of waiting, authorizing, showing and rotating. A change
 * of visibility or foreground reaches evaluate, which either tears everything down or schedules a
 * load; load takes the app-wide gate, asks for a grant and opens a channel, and the native view's
 * events then free the gate and schedule the next load. Each schedule or teardown raises
 * generation_, which makes older timers and pending answers stale. holdsGate_ records whether this
 * slot owns the shared gate, so each path that ends an attempt can call releaseGate.
 */
#include "app/growth/domain/ads/display_ad_slot_state.h"

#include "app/core/clock.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/core/net/session_store.h"
#include "app/core/spawn_guarded.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <cmath>

namespace ovra {

namespace {

// Numbers every channel the slots open, app-wide, so two views never share a name.
qint64 nextDisplayAdSequence() {
  static qint64 sequence = 0;
  return ++sequence;
}

}  // namespace

// Starts no load: routeVisible_ begins as false, so work starts with setRouteVisible(true). The
// clock, timers and gate are required, and an error reading them leaves the constructor, while the
// messenger and the foreground flag are optional.
DisplayAdSlotState::DisplayAdSlotState(ServiceContainer &container, QString unitId, std::function<double()> screenWidth,
                                       QObject *parent)
    : QObject(parent), container_(container), unitId_(std::move(unitId)), screenWidth_(std::move(screenWidth)) {
  clock_ = container_.read(appClockProvider);
  timers_ = container_.read(appTimerSourceProvider);
  gate_ = container_.read(displayAdGateProvider);
  try {
    messenger_ = container_.read(appMessengerProvider);
    if (messenger_) messengerAlive_ = messenger_->liveness();
  } catch (...) {
    // Without a host there is no channel; the slot behaves as on a desktop without a banner component.
  }
  try {
    const std::shared_ptr<AppForegroundFlag> flag = container_.read(appForegroundFlagProvider);
    foreground_ = flag->foreground();
    foregroundConnection_ =
        connect(flag.get(), &AppForegroundFlag::foregroundChanged, this, [this](bool value) { setForeground(value); });
  } catch (...) {
    foreground_ = true;
  }
}

DisplayAdSlotState::~DisplayAdSlotState() {
  ++generation_;
  timer_.reset();
  disconnect(foregroundConnection_);
  // The gate is shared with other slots, so a slot destroyed in the middle of a load has to give
  // it back here. The suspended load later finds self null and touches no member.
  releaseGate();
  dropChannel();
}

DisplayAdTimings DisplayAdSlotState::timings() const {
  try {
    // Read at each use instead of being stored, so the slot keeps no copy of the timings that
    // could grow old.
    return container_.read(displayAdTimingsProvider);
  } catch (...) {
    return DisplayAdTimings{};
  }
}

// An error while reading the configuration counts as no unit, so isEligible and showsView can call
// this without a guard of their own.
std::optional<DisplayAdUnit> DisplayAdSlotState::shownUnit() const {
  try {
    if (!container_.read(displayAdsEnabledProvider)) return std::nullopt;
    const std::optional<DisplayAdUnit> unit = displayAdUnitOf(container_.read(displayAdUnitsProvider), unitId_);
    if (!unit || !unit->isUsable() || unit->type != DisplayAdType::banner) return std::nullopt;
    return unit;
  } catch (...) {
    return std::nullopt;
  }
}

bool DisplayAdSlotState::showsView() const {
  return routeVisible_ && foreground_ && !failed_ && grantId_ && !viewId_.isEmpty() && shownUnit().has_value();
}

void DisplayAdSlotState::setRouteVisible(bool visible) {
  if (visible == routeVisible_) return;
  routeVisible_ = visible;
  evaluate();
}

void DisplayAdSlotState::setForeground(bool foreground) {
  if (foreground == foreground_) return;
  foreground_ = foreground;
  evaluate();
}

bool DisplayAdSlotState::isEligible() const { return routeVisible_ && foreground_ && shownUnit().has_value(); }

void DisplayAdSlotState::evaluate() {
  timer_.reset();
  ++generation_;
  if (!isEligible()) {
    teardown();
    emit changed();
    return;
  }
  const DisplayAdTimings t = timings();
  // After a teardown there is no grant, so coming back into view waits for firstShow. The carousel
  // delay applies only when evaluate runs while a loaded ad is still up.
  schedule(!loaded_ || !grantId_ ? t.firstShow : t.carousel);
}

void DisplayAdSlotState::schedule(std::chrono::milliseconds delay) {
  timer_.reset();
  // Raising the generation here also makes a load that is still awaiting its answer stale, not
  // just the replaced timer.
  const int generation = ++generation_;
  QPointer<DisplayAdSlotState> self(this);
  timer_ = timers_->singleShot(delay, [self, generation] {
    if (self && self->generation_ == generation)
      spawnGuarded(self->load(generation), QStringLiteral("display ad load"));
  });
}

QCoro::Task<void> DisplayAdSlotState::load(int generation) {
  if (!isEligible() || busy_) co_return;
  // Another slot may be loading, so this one tries again later instead of queueing.
  if (!gate_->tryAcquire()) {
    schedule(timings().failureRetry);
    co_return;
  }
  // From here each exit must release the gate, except the one through attachChannel, where it
  // stays held until the native view answers or the slot is torn down.
  holdsGate_ = true;
  busy_ = true;
  QPointer<DisplayAdSlotState> self(this);
  std::optional<Result<DisplayAdGrant>> answer;
  try {
    const std::shared_ptr<SessionStore> session = container_.read(sessionStoreProvider);
    const std::shared_ptr<AdvertisementService> service = container_.read(advertisementServiceProvider);
    const QString deviceId = co_await session->deviceId();
    // The slot may have been destroyed during the await, so self is checked before any member is
    // used.
    if (!self) co_return;
    std::optional<QString> device;
    if (!deviceId.isEmpty()) device = deviceId;
    auto authorize = service->authorizeDisplayAd(device, unitId_);
    answer.emplace(co_await std::move(authorize));
  } catch (...) {
    if (self) {
      // Freed before the error travels on to spawnGuarded; otherwise the gate would stay taken and
      // no slot could load.
      releaseGate();
      busy_ = false;
    }
    throw;
  }
  if (!self) co_return;
  // Hiding the page during the wait makes this true: a load started at generation 4 finds 6 after
  // evaluate and teardown have each added one, and even an allowed grant is dropped.
  if (generation != generation_ || !isEligible()) {
    releaseGate();
    busy_ = false;
    co_return;
  }
  if (answer->isFailure()) {
    releaseGate();
    schedule(timings().failureRetry);
    busy_ = false;
    co_return;
  }
  const DisplayAdGrant grant = answer->value();
  if (grant.isUsable(clock_->nowLocal())) {
    attachChannel(grant);
    busy_ = false;
    co_return;
  }
  releaseGate();
  // A refusal, or a grant without an id or already expired, waits for the grant's own delay and
  // not failureRetry. An ad already on show stays up, since its fields change only in
  // attachChannel or teardown.
  schedule(grant.retryDelay());
  busy_ = false;
}

void DisplayAdSlotState::attachChannel(const DisplayAdGrant &grant) {
  dropChannel();
  const qint64 sequence = nextDisplayAdSequence();
  viewId_ = QStringLiteral("%1-%2").arg(clock_->now().micros).arg(sequence);
  if (messenger_ && !messengerAlive_.expired()) {
    channel_ = std::make_unique<MethodChannel>(messenger_, kChannelPrefix + viewId_.toStdString(),
                                               &StandardMethodCodec::instance());
    QPointer<DisplayAdSlotState> self(this);
    // The handler holds a QPointer, so a call that arrives after the slot is gone still gets its
    // reply.
    channel_->setMethodCallHandler([self](const MethodCall &call, std::unique_ptr<MethodResult> result) {
      if (self)
        self->onChannelCall(call, std::move(result));
      else
        result->success();
    });
  }
  grantId_ = grant.grantId;
  loaded_ = false;
  failed_ = false;
  height_ = 0;
  // Reset with each grant, so every grant can report one impression.
  impressionReported_ = false;
  emit changed();
}

void DisplayAdSlotState::onChannelCall(const MethodCall &call, std::unique_ptr<MethodResult> result) {
  // Replies before the branches, so unknown methods are answered too and the reply is sent before
  // a failed or dismissed event drops the channel.
  result->success();
  const std::string &method = call.methodName();
  // Without a width source, 1248 less the 48 taken off by reportedBannerHeight gives 1200, which
  // allows the full height of 140.
  const double screenWidth = screenWidth_ ? screenWidth_() : 1248.0;
  if (method == "loaded") {
    const double height = reportedBannerHeight(call.arguments(), screenWidth);
    releaseGate();
    loaded_ = true;
    failed_ = false;
    height_ = height;
    emit changed();
    schedule(timings().carousel);
  } else if (method == "resized") {
    const double height = reportedBannerHeight(call.arguments(), screenWidth);
    // A resize before loaded is ignored, and so is a change below half a unit: from 60 to 60.3
    // causes no redraw, to 60.5 does.
    if (loaded_ && std::abs(height - height_) >= 0.5) {
      height_ = height;
      emit changed();
    }
  } else if (method == "failed") {
    releaseGate();
    teardown();
    // Set after teardown, which clears it. The retry is also scheduled after teardown, because
    // teardown cancels the timer.
    failed_ = true;
    emit changed();
    schedule(timings().failureRetry);
  } else if (method == "dismissed") {
    releaseGate();
    teardown();
    emit changed();
    schedule(timings().reload);
  } else if (method == "impression") {
    if (impressionReported_ || !grantId_) return;
    // Marked before sending, so a repeated event can't report the same grant twice, even if the
    // first report fails.
    impressionReported_ = true;
    const DisplayImpressionReport report = DisplayImpressionReport::fromArguments(call.arguments());
    try {
      const std::shared_ptr<AdvertisementService> service = container_.read(advertisementServiceProvider);
      spawnGuarded(service->recordDisplayImpression(*grantId_, report.adPlatform, report.ecpmCents, report.requestId),
                   QStringLiteral("display ad impression"));
    } catch (...) {
      // A container without the service reports nothing; the banner itself is unaffected.
    }
  }
}

void DisplayAdSlotState::releaseGate() {
  // Makes repeated calls harmless: once this slot has let go, a second call can't free a gate that
  // another slot has since taken.
  if (!holdsGate_) return;
  holdsGate_ = false;
  gate_->release();
}

void DisplayAdSlotState::dropChannel() {
  if (!channel_) return;
  // The channel works through the messenger, so its handler is cleared only while the messenger is
  // still alive.
  if (!messengerAlive_.expired()) channel_->setMethodCallHandler({});
  channel_.reset();
}

// Emits nothing itself; callers finish setting their fields and then emit changed once, so
// listeners don't see a half-updated state.
void DisplayAdSlotState::teardown() {
  ++generation_;
  timer_.reset();
  releaseGate();
  dropChannel();
  viewId_.clear();
  grantId_.reset();
  loaded_ = false;
  failed_ = false;
  height_ = 0;
  impressionReported_ = false;
}

}  // namespace ovra
