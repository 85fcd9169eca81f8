/*
 * Maps each growth operation to one HTTP request on a client it only refers to, so the client must
 * outlive it. Requests without a body mostly hand back the client's task directly, while those
 * with one are coroutines that keep the payload in their own frame. Errors are not handled here;
 * they reach whoever awaits the task.
 */
#include "app/growth/domain/core/growth_api.h"

#include "app/core/net/api_client.h"

#include <QUrl>

namespace ovra {

// The code "a/b 1" gives "/growth/tasks/a%2Fb%201/claim". The escaped text is pure ASCII, so
// reading it as Latin-1 loses nothing.
QString GrowthApi::claimPath(const QString &code) {
  // Letters, digits and - _ . ! ~ * ' ( ) stay as they are; everything else is escaped as UTF-8.
  return QStringLiteral("/growth/tasks/") + QString::fromLatin1(QUrl::toPercentEncoding(code, "!*'()")) +
         QStringLiteral("/claim");
}

QCoro::Task<nlohmann::json> GrowthApi::fetchProfile() { return client_.get(QStringLiteral("/growth/profile")); }

QCoro::Task<nlohmann::json> GrowthApi::fetchTasks() { return client_.get(QStringLiteral("/growth/tasks")); }

QCoro::Task<nlohmann::json> GrowthApi::checkIn() { return client_.post(QStringLiteral("/growth/check-in")); }

QCoro::Task<nlohmann::json> GrowthApi::claimTask(QString code) { return client_.post(claimPath(code)); }

QCoro::Task<void> GrowthApi::reportParseSuccess(nlohmann::ordered_json body) {
  // A local of the coroutine, so it stays alive until the awaited request is done.
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  co_await client_.post(QStringLiteral("/growth/parse-success"), payload);
}

QCoro::Task<void> GrowthApi::reportDownloadComplete(nlohmann::ordered_json body) {
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  co_await client_.post(QStringLiteral("/growth/download-complete"), payload);
}

QCoro::Task<void> GrowthApi::reportAppLaunch() { co_await client_.post(QStringLiteral("/growth/app-launch")); }

QCoro::Task<nlohmann::json> GrowthApi::bindInvite(nlohmann::ordered_json body) {
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  nlohmann::json answer = co_await client_.post(QStringLiteral("/growth/invite/bind"), payload);
  co_return answer;
}

QCoro::Task<nlohmann::json> GrowthApi::fetchInviteCode() { return client_.get(QStringLiteral("/growth/invite-code")); }

}  // namespace ovra
