/*
 * Builds the path, query and JSON body of each request and passes them to the shared client, whose
 * errors reach the caller through the awaited task. Only reportParsed sets time limits of its own.
 * The calls that change a resource's name or vault flag drop whatever the service replies.
 */
#include "app/resources/domain/store/resources_api.h"

#include "app/core/net/api_client.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace ovra {

// A slash in the id turns into %2F, so "a/b" gives "/resources/a%2Fb" and cannot change the route;
// the suffix is added as it is.
QString ResourcesApi::resourcePath(const QString &id, const QString &suffix) {
  return QStringLiteral("/resources/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + suffix;
}

QCoro::Task<std::vector<nlohmann::json>> ResourcesApi::listPage(int limit, qint64 offset) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  query.addQueryItem(QStringLiteral("offset"), QString::number(offset));
  return client_.getList(QStringLiteral("/resources"), query);
}

QCoro::Task<nlohmann::json> ResourcesApi::fetch(QString id) { return client_.get(resourcePath(id)); }

QCoro::Task<nlohmann::json> ResourcesApi::reportParsed(nlohmann::ordered_json body) {
  ApiRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/resources/parse");
  request.body = std::move(body);
  request.receiveTimeout = kReportTimeout;
  // The whole report, connecting included, gets the limit: a slow service must not hold up a save.
  const auto token = std::make_shared<ApiCancelToken>();
  request.cancelToken = token;
  // The timer lives in the coroutine's frame: a reply or an error before the 4000 ms are up
  // destroys it, and it can no longer cancel the token.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, token.get(), &ApiCancelToken::cancel);
  limit.start(kReportTimeout);
  nlohmann::json reply = co_await client_.sendForObject(std::move(request));
  co_return reply;
}

QCoro::Task<void> ResourcesApi::rename(QString id, QString name) {
  nlohmann::ordered_json body{{"name", name.toStdString()}};
  co_await client_.post(resourcePath(id, QStringLiteral("/rename")), body);
}

QCoro::Task<void> ResourcesApi::setVaultFlag(QString id, bool vaultFlag) {
  nlohmann::ordered_json body{{"vaultFlag", vaultFlag}};
  co_await client_.post(resourcePath(id, QStringLiteral("/vault")), body);
}

QCoro::Task<void> ResourcesApi::deleteResource(QString id) { co_await client_.del(resourcePath(id)); }

}  // namespace ovra
