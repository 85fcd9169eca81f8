/*
 * Sends the cache's two requests through ApiClient: lookup hands the reply back without checking
 * its content, report waits for the post and returns nothing, and neither catches an exception.
 */
#include "app/resources/domain/import/resource_metadata_cache_api.h"

#include "app/core/net/api_client.h"

#include <QUrl>

namespace ovra {

QCoro::Task<nlohmann::json> ResourceMetadataCacheApi::lookup(QString infoHash, std::chrono::milliseconds timeout) {
  const QString path = QStringLiteral("/resource-metadata/") + QString::fromLatin1(QUrl::toPercentEncoding(infoHash));
  return client_.get(path, {}, timeout, true);
}

QCoro::Task<void> ResourceMetadataCacheApi::report(nlohmann::ordered_json body) {
  co_await client_.post(QStringLiteral("/resource-metadata"), std::move(body));
}

}  // namespace ovra
