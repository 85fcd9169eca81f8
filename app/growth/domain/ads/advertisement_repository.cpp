/*
 * Carries out the ad operations against the remote service and the local tables. A public method
 * wraps its work in an operation, runs it through runGuarded and hands back the Result; the work
 * itself mostly sits in a matching Body coroutine that makes the call and converts the answer.
 * Failed service calls are logged at info and a failed event insert as a warning, while failed
 * table reads are only returned. Table reads first resolve the current user.
 */
#include "app/growth/domain/ads/advertisement_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/ad_events_dao.h"
#include "app/data/daos/ad_reward_grants_dao.h"

namespace ovra {

namespace {

// Caps the recent events and recent grants lists; the query for active grants is not given a
// limit.
constexpr qint64 kAdListLimit = 100;

template <class T>
Result<T> loggedAtInfo(Result<T> result, const AppLogger &log, const char *message) {
  // Logs a failure and passes the result on unchanged, so the caller still has to handle it.
  if (result.isFailure()) log.info(QString::fromLatin1(message), {}, result.error());
  return result;
}

}  // namespace

AdvertisementRepository::AdvertisementRepository(db::AdEventsDao &events, db::AdRewardGrantsDao &grants, AdApi api,
                                                 AdUserIdReader currentUserId)
    : events_(events), grants_(grants), api_(api), currentUserId_(std::move(currentUserId)) {}

QCoro::Task<QString> AdvertisementRepository::userId() {
  // An unset reader and a missing user both become an empty id, which the table reads take as
  // nobody signed in.
  if (!currentUserId_) co_return QString();
  const std::optional<QString> id = co_await currentUserId_();
  co_return id.value_or(QString());
}

QCoro::Task<AdSession> AdvertisementRepository::startSessionBody(QString placementId, QString deviceId) {
  nlohmann::ordered_json body{{"placement", placementId.toStdString()}};
  // An empty device id is left out of the body instead of being sent as an empty text. The ordered
  // json keeps "placement" ahead of "deviceId".
  if (!deviceId.isEmpty()) body["deviceId"] = deviceId.toStdString();
  const nlohmann::json answer = co_await api_.startSession(std::move(body));
  co_return AdSession::fromJson(answer);
}

QCoro::Task<Result<AdSession>> AdvertisementRepository::startSession(QString placementId, QString deviceId) {
  // The lambda is not a coroutine itself: it copies its captures into the by-value parameters of
  // the body, which therefore owns them while suspended. The repository must outlive the call,
  // because this is captured as a plain pointer.
  auto operation = [this, placementId, deviceId]() { return startSessionBody(placementId, deviceId); };
  Result<AdSession> result = co_await runGuarded(operation);
  co_return loggedAtInfo(std::move(result), log_, "start ad session failed");
}

QCoro::Task<AdSession> AdvertisementRepository::completeSessionBody(QString sessionId) {
  const nlohmann::json answer = co_await api_.completeSession(sessionId);
  co_return AdSession::fromJson(answer);
}

QCoro::Task<Result<AdSession>> AdvertisementRepository::completeSession(QString sessionId) {
  auto operation = [this, sessionId]() { return completeSessionBody(sessionId); };
  // An exception from the request or the conversion comes back as a failed Result here, so the
  // body needs no error handling of its own.
  Result<AdSession> result = co_await runGuarded(operation);
  co_return loggedAtInfo(std::move(result), log_, "complete ad session failed");
}

QCoro::Task<AdRewardHistory> AdvertisementRepository::rewardHistoryBody() {
  const nlohmann::json answer = co_await api_.rewardHistory(20);
  // Only the "today" figures are kept; the record has no place for other parts of the answer.
  co_return AdRewardHistory::fromJson(answer);
}

QCoro::Task<Result<AdRewardHistory>> AdvertisementRepository::rewardHistory() {
  auto operation = [this]() { return rewardHistoryBody(); };
  Result<AdRewardHistory> result = co_await runGuarded(operation);
  co_return loggedAtInfo(std::move(result), log_, "fetch ad reward history failed");
}

QCoro::Task<Result<void>> AdvertisementRepository::recordEvent(AdEvent event) {
  db::AdEventsDao *events = &events_;
  // The event is converted once, before the operation runs. The values live in the lambda, a local
  // of this coroutine, so they last until the insert has finished.
  auto operation = [events, values = event.toCompanion()]() { return events->insertEvent(values); };
  Result<void> result = co_await runGuarded(operation);
  if (result.isFailure()) log_.warning(QStringLiteral("record ad event failed"), {}, result.error());
  co_return result;
}

QCoro::Task<std::vector<AdEvent>> AdvertisementRepository::adEventsBody() {
  std::vector<AdEvent> events;
  const QString id = co_await userId();
  // Without a user the table is not queried and the caller gets a success with an empty list, not
  // a failure.
  if (id.isEmpty()) co_return events;
  const std::vector<db::AdEventRow> rows = co_await events_.recentEvents(id, kAdListLimit);
  for (const auto &row : rows) events.push_back(AdEvent::fromRow(row));
  co_return events;
}

QCoro::Task<Result<std::vector<AdEvent>>> AdvertisementRepository::adEvents() {
  auto operation = [this]() { return adEventsBody(); };
  // Not logged here, so a failed read is visible only to a caller that checks the Result.
  co_return co_await runGuarded(operation);
}

QCoro::Task<std::vector<AdRewardGrant>> AdvertisementRepository::rewardGrantsBody() {
  std::vector<AdRewardGrant> grants;
  const QString id = co_await userId();
  // Grants belong to a user, so an empty id ends the read early, just as in adEventsBody.
  if (id.isEmpty()) co_return grants;
  const std::vector<db::AdRewardGrantRow> rows = co_await grants_.recentGrants(id, kAdListLimit);
  for (const auto &row : rows) grants.push_back(AdRewardGrant::fromRow(row));
  co_return grants;
}

QCoro::Task<Result<std::vector<AdRewardGrant>>> AdvertisementRepository::rewardGrants() {
  auto operation = [this]() { return rewardGrantsBody(); };
  co_return co_await runGuarded(operation);
}

QCoro::Task<std::vector<AdRewardGrant>> AdvertisementRepository::activeRewardGrantsBody(QDateTime now) {
  std::vector<AdRewardGrant> grants;
  const QString id = co_await userId();
  if (id.isEmpty()) co_return grants;
  // The moment that decides what is active comes from the caller and is passed on as given; no
  // clock is read here.
  const std::vector<db::AdRewardGrantRow> rows = co_await grants_.activeGrants(id, now);
  for (const auto &row : rows) grants.push_back(AdRewardGrant::fromRow(row));
  co_return grants;
}

QCoro::Task<Result<std::vector<AdRewardGrant>>> AdvertisementRepository::activeRewardGrants(QDateTime now) {
  auto operation = [this, now]() { return activeRewardGrantsBody(now); };
  co_return co_await runGuarded(operation);
}

QCoro::Task<DisplayAdGrant> AdvertisementRepository::authorizeBody(std::optional<QString> deviceId,
                                                                   QString placementId) {
  // This request names its field "placementId", whereas startSessionBody sends "placement"; the
  // two keys are not interchangeable.
  nlohmann::ordered_json body{{"placementId", placementId.toStdString()}};
  // An absent and an empty device id are treated alike: neither puts a field in the body.
  if (deviceId && !deviceId->isEmpty()) body["deviceId"] = deviceId->toStdString();
  const nlohmann::json answer = co_await api_.authorizeDisplayAd(std::move(body));
  co_return DisplayAdGrant::fromJson(answer);
}

QCoro::Task<Result<DisplayAdGrant>> AdvertisementRepository::authorizeDisplayAd(std::optional<QString> deviceId,
                                                                                QString placementId) {
  auto operation = [this, deviceId, placementId]() { return authorizeBody(deviceId, placementId); };
  Result<DisplayAdGrant> result = co_await runGuarded(operation);
  co_return loggedAtInfo(std::move(result), log_, "authorize display ad failed");
}

QCoro::Task<void> AdvertisementRepository::impressionBody(QString grantId, std::optional<QString> adPlatform,
                                                          std::optional<qint64> ecpmCents,
                                                          std::optional<QString> requestId) {
  // Without a grant there is nothing to report, so no request is made and the caller sees a
  // success.
  if (grantId.isEmpty()) co_return;
  nlohmann::ordered_json body{{"grantId", grantId.toStdString()}};
  // Zero is a real figure and is sent, while a negative one is dropped: 0 gives "ecpmCents":0 and
  // -1 gives no field.
  if (ecpmCents && *ecpmCents >= 0) body["ecpmCents"] = *ecpmCents;
  // Optional texts are sent only when they hold something, so the service never receives an empty
  // string for them.
  if (adPlatform && !adPlatform->isEmpty()) body["adPlatform"] = adPlatform->toStdString();
  if (requestId && !requestId->isEmpty()) body["requestId"] = requestId->toStdString();
  co_await api_.recordDisplayImpression(std::move(body));
}

QCoro::Task<Result<void>> AdvertisementRepository::recordDisplayImpression(QString grantId,
                                                                           std::optional<QString> adPlatform,
                                                                           std::optional<qint64> ecpmCents,
                                                                           std::optional<QString> requestId) {
  // Everything is captured by value, since the operation runs across suspensions.
  auto operation = [this, grantId, adPlatform, ecpmCents, requestId]() {
    return impressionBody(grantId, adPlatform, ecpmCents, requestId);
  };
  Result<void> result = co_await runGuarded(operation);
  co_return loggedAtInfo(std::move(result), log_, "record display ad impression failed");
}

}  // namespace ovra
