/*
 * Turns each ad call into one request on the shared client and passes the JSON answer back as a
 * coroutine task, with bodies moved into the optional payload that post takes.
 */
#include "app/growth/domain/ads/ad_api.h"

#include "app/core/net/api_client.h"

#include <QUrl>
#include <QUrlQuery>

namespace ovra {

// The listed characters !*'() stay as they are, while a slash is escaped: the id "a/b" gives
// "/ad/sessions/a%2Fb/complete".
QString AdApi::completePath(const QString &sessionId) {
  return QStringLiteral("/ad/sessions/") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId, "!*'()")) +
         QStringLiteral("/complete");
}

QCoro::Task<nlohmann::json> AdApi::startSession(nlohmann::ordered_json body) {
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  return client_.post(QStringLiteral("/ad/sessions"), std::move(payload));
}

QCoro::Task<nlohmann::json> AdApi::completeSession(QString sessionId) { return client_.post(completePath(sessionId)); }

QCoro::Task<nlohmann::json> AdApi::rewardHistory(int limit) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  return client_.get(QStringLiteral("/ad/rewards/history"), query);
}

QCoro::Task<nlohmann::json> AdApi::authorizeDisplayAd(nlohmann::ordered_json body) {
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  return client_.post(QStringLiteral("/ad/display/authorize"), std::move(payload));
}

QCoro::Task<void> AdApi::recordDisplayImpression(nlohmann::ordered_json body) {
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  // Awaited here rather than returned, since the JSON answer is dropped and callers only learn
  // that the request has ended.
  co_await client_.post(QStringLiteral("/ad/display/impression"), std::move(payload));
}

}  // namespace ovra
