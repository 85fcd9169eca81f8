/*
 * Puts the configured ad switches in front of the ad repository and keeps a log of ad events
 * beside the rewarded-ad flow. Operations with several steps live in a coroutine body that throws;
 * its public partner runs that body through runGuarded, logs a failure and returns it as a Result.
 * Starting or polling a session also records events through trackEvent, whose outcome is ignored
 * there so that logging can't break the reward flow. The ledger is shared state: loadRewardLedger
 * fills it from the repository, and activeRewardGrants reads it without waiting, so it yields
 * nothing until a load has succeeded.
 */
#include "app/growth/domain/ads/advertisement_service.h"

#include "app/core/clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/session_store.h"
#include "app/core/run_guarded.h"

#include <QUuid>

namespace ovra {

namespace {

QString newAdEventId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The gate errors of a session start: the user reads the text of entitlementRequired.
[[noreturn]] void refuseSession(const char *message, const char *reason) {
  throw EntitlementError(QString::fromUtf8(message), JsonMap{{"reason", reason}});
}

}  // namespace

AdvertisementService::AdvertisementService(Sources sources) : sources_(std::move(sources)) {
  // Only the clock and the id maker have defaults. The repository, config and session are used
  // without a check, so the caller must fill them.
  if (!sources_.clock) sources_.clock = &Clock::system();
  if (!sources_.newId) sources_.newId = newAdEventId;
}

bool AdvertisementService::adsEnabled() const { return sources_.config().getBool(QStringLiteral("ads.enabled"), true); }

bool AdvertisementService::rewardAdsEnabled() const {
  return adsEnabled() && sources_.config().getBool(QStringLiteral("ads.reward.enabled"), true);
}

QCoro::Task<void> AdvertisementService::trackEventBody(QString adPlatform, QString adSlot, nlohmann::json extra,
                                                       AdEventType eventType, QString requestId) {
  // A settled event is recorded even while ads are switched off; the other types end here quietly,
  // with no error and nothing written.
  if (!adsEnabled() && eventType != AdEventType::settled) co_return;
  const QString deviceId = co_await sources_.session->deviceId();
  AdEvent event;
  // The event id and the idempotency key come from separate newId calls, so an injected id source
  // is asked twice per event, for the id first.
  event.id = sources_.newId();
  const std::optional<QString> userId = co_await sources_.session->currentUserId();
  // Without a signed-in user the event is still recorded, with userId left unset rather than set
  // to an empty string.
  if (userId && !userId->isEmpty()) event.userId = userId;
  if (!deviceId.isEmpty()) event.deviceId = deviceId;
  event.adPlatform = adPlatform;
  event.adSlot = adSlot;
  event.eventType = eventType;
  event.requestId = requestId;
  event.occurredAt = sources_.clock->nowUtc();
  event.idempotencyKey = sources_.newId();
  event.appVersion = sources_.clientVersion;
  // Extra data that is not a JSON object, such as null or an array, is dropped and the event keeps
  // its default.
  if (extra.is_object()) event.extra = std::move(extra);
  const Result<void> recorded = co_await sources_.repository->recordEvent(std::move(event));
  // Raising here lets trackEvent's runGuarded handle a repository failure in the same way as an
  // error thrown earlier in the body.
  if (recorded.isFailure()) recorded.error()->raise();
}

QCoro::Task<Result<void>> AdvertisementService::trackEvent(QString adPlatform, QString adSlot, nlohmann::json extra,
                                                           AdEventType eventType, QString requestId) {
  // The captures are copies and the lambda is a named local of this coroutine, so it stays alive
  // while the run is awaited. The body takes its parameters by value as well, so nothing it reads
  // after a suspension belongs to a finished caller.
  auto operation = [this, adPlatform, adSlot, extra, eventType, requestId]() {
    return trackEventBody(adPlatform, adSlot, extra, eventType, requestId);
  };
  Result<void> result = co_await runGuarded(operation);
  if (result.isFailure()) log_.warning(QStringLiteral("track ad event failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> AdvertisementService::loadRewardLedger() {
  const Result<std::vector<AdRewardGrant>> loaded =
      co_await sources_.repository->activeRewardGrants(sources_.clock->nowUtc());
  // A failed load leaves the previous ledger in place; a successful one replaces it whole, so
  // grants absent from the answer disappear.
  if (loaded.isFailure()) {
    log_.warning(QStringLiteral("load reward ledger failed"), {}, loaded.error());
    co_return Result<void>(Failure(loaded.error()));
  }
  ledger_ = loaded.value();
  log_.info(QStringLiteral("reward ledger loaded"), {{"active", qint64(ledger_.size())}});
  co_return Result<void>(Success<void>{});
}

std::vector<RewardGrant> AdvertisementService::activeRewardGrants() const {
  // The expiry is tested again on each call because the ledger ages after loading. A grant loaded
  // at 9:00 that expires at 10:00 is returned at 9:59 and gone at 10:00 without a reload, whereas
  // a later revocation shows only after the next load. QDateTime compares instants, so local time
  // here and UTC in the load agree.
  const QDateTime now = sources_.clock->nowLocal();
  std::vector<RewardGrant> active;
  for (const AdRewardGrant &grant : ledger_)
    if (!grant.revokedAt && grant.expiresAt > now) active.push_back(grant.toRewardGrant());
  return active;
}

QCoro::Task<Result<AdRewardHistory>> AdvertisementService::rewardHistory() {
  Result<AdRewardHistory> result = co_await sources_.repository->rewardHistory();
  if (result.isFailure()) log_.info(QStringLiteral("fetch reward history failed"), {}, result.error());
  co_return result;
}

// Passes a failure on without logging it, as adEvents does, unlike rewardHistory.
QCoro::Task<Result<std::vector<AdRewardGrant>>> AdvertisementService::rewardGrants() {
  co_return co_await sources_.repository->rewardGrants();
}

QCoro::Task<Result<std::vector<AdEvent>>> AdvertisementService::adEvents() {
  co_return co_await sources_.repository->adEvents();
}

QCoro::Task<AdSession> AdvertisementService::startSessionBody(RewardAdPlacement placement) {
  // Both refusals come before the first await, so a refused start records no request event and
  // opens no session.
  if (!rewardAdsEnabled()) refuseSession("激励广告未开启", "ad_reward_disabled");
  if (!placement.enabled) refuseSession("广告位已停用", "ad_placement_unavailable");
  const QString deviceId = co_await sources_.session->deviceId();
  // Recorded before the session is opened, so a request counts even when startSession then fails.
  // No request id is passed because there is no session yet to supply one.
  auto track = trackEvent(placement.provider, placement.id,
                          {{"rewardType", wireText(placement.rewardType).toStdString()}}, AdEventType::request);
  co_await std::move(track);
  const Result<AdSession> started = co_await sources_.repository->startSession(placement.id, deviceId);
  if (started.isFailure()) started.error()->raise();
  co_return AdSession(started.value());
}

QCoro::Task<Result<AdSession>> AdvertisementService::startSession(RewardAdPlacement placement) {
  auto operation = [this, placement]() { return startSessionBody(placement); };
  Result<AdSession> result = co_await runGuarded(operation);
  if (result.isFailure()) log_.warning(QStringLiteral("start reward session failed"), {}, result.error());
  co_return result;
}

QCoro::Task<AdSession> AdvertisementService::pollSessionBody(QString sessionId) {
  const Result<AdSession> answered = co_await sources_.repository->completeSession(sessionId);
  if (answered.isFailure()) answered.error()->raise();
  const AdSession session = answered.value();
  // Recorded after each successful answer, whatever the session's status; the status travels in
  // the extra data so the entries can be told apart.
  auto impression =
      trackEvent(session.provider, session.placement, {{"sessionStatus", wireText(session.status).toStdString()}},
                 AdEventType::impression, session.requestId);
  co_await std::move(impression);
  if (session.status == AdSessionStatus::rewarded) {
    // The rewardType key is present even when the session names no type, in which case it stays
    // null.
    nlohmann::json extra{{"rewardResult", "granted"}, {"rewardType", nullptr}};
    if (session.rewardType) extra["rewardType"] = wireText(*session.rewardType).toStdString();
    auto complete = trackEvent(session.provider, session.placement, std::move(extra), AdEventType::rewardComplete,
                               session.requestId);
    co_await std::move(complete);
  }
  co_return session;
}

QCoro::Task<Result<AdSession>> AdvertisementService::pollSession(QString sessionId) {
  auto operation = [this, sessionId]() { return pollSessionBody(sessionId); };
  Result<AdSession> result = co_await runGuarded(operation);
  if (result.isFailure()) log_.info(QStringLiteral("complete reward session failed"), {}, result.error());
  co_return result;
}

// No ad switch is checked here. DisplayAdSlotState checks its own through shownUnit before it
// asks.
QCoro::Task<Result<DisplayAdGrant>> AdvertisementService::authorizeDisplayAd(std::optional<QString> deviceId,
                                                                             QString placementId) {
  Result<DisplayAdGrant> result = co_await sources_.repository->authorizeDisplayAd(deviceId, placementId);
  if (result.isFailure()) log_.info(QStringLiteral("authorize display ad failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> AdvertisementService::recordDisplayImpression(QString grantId,
                                                                        std::optional<QString> adPlatform,
                                                                        std::optional<qint64> ecpmCents,
                                                                        std::optional<QString> requestId) {
  Result<void> result =
      co_await sources_.repository->recordDisplayImpression(grantId, adPlatform, ecpmCents, requestId);
  if (result.isFailure()) log_.info(QStringLiteral("record display ad impression failed"), {}, result.error());
  co_return result;
}

}  // namespace ovra
