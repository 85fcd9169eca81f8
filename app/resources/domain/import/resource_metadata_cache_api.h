#pragma once
// The service's cache of torrent metadata: asked before the BitTorrent network, fed after it.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <nlohmann/json.hpp>

namespace ovra {

class ApiClient;

class ResourceMetadataCacheApi {
 public:
  explicit ResourceMetadataCacheApi(ApiClient &client) : client_(client) {}

  // GET "/resource-metadata/<infoHash>"; a 404 is an ordinary miss for the client's log.
  QCoro::Task<nlohmann::json> lookup(QString infoHash, std::chrono::milliseconds timeout);
  // POST "/resource-metadata" with {infoHash, name, totalSize, files}.
  QCoro::Task<void> report(nlohmann::ordered_json body);

 private:
  ApiClient &client_;
};

}  // namespace ovra
