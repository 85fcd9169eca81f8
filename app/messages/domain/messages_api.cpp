/*
 * Builds the paths and queries of the message endpoints and hands them to the client, returning
 * its JSON unparsed; the repository reads the fields.
 */
#include "app/messages/domain/messages_api.h"

#include "app/core/net/api_client.h"

#include <QUrl>
#include <QUrlQuery>

namespace ovra {

// The id "a/b" gives "/messages/a%2Fb/read". Percent-encoded output is plain ASCII, so fromLatin1
// loses nothing.
QString MessagesApi::readPath(const QString &id) {
  return QStringLiteral("/messages/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("/read");
}

QCoro::Task<nlohmann::json> MessagesApi::list(std::optional<QString> type, std::optional<int> limit) {
  QUrlQuery query;
  if (type && !type->isEmpty()) query.addQueryItem(QStringLiteral("type"), *type);
  if (limit) query.addQueryItem(QStringLiteral("limit"), QString::number(*limit));
  return client_.get(QStringLiteral("/messages"), query);
}

QCoro::Task<nlohmann::json> MessagesApi::markRead(QString id) { return client_.post(readPath(id)); }

QCoro::Task<nlohmann::json> MessagesApi::markAllRead() { return client_.post(QStringLiteral("/messages/read-all")); }

}  // namespace ovra
