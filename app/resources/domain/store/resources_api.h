#pragma once
// The service's resource endpoints, one method per request, no logic of their own.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

namespace ovra {

class ApiClient;

class ResourcesApi {
 public:
  static constexpr int kPageSize = 200;
  static constexpr std::chrono::milliseconds kReportTimeout{4000};

  explicit ResourcesApi(ApiClient &client) : client_(client) {}

  // GET "/resources" with limit and offset: one page of resource objects.
  QCoro::Task<std::vector<nlohmann::json>> listPage(int limit, qint64 offset);
  // GET "/resources/<id>": the resource with its "trackers" and "files".
  QCoro::Task<nlohmann::json> fetch(QString id);
  // POST "/resources/parse", ended after kReportTimeout.
  QCoro::Task<nlohmann::json> reportParsed(nlohmann::ordered_json body);
  QCoro::Task<void> rename(QString id, QString name);
  QCoro::Task<void> setVaultFlag(QString id, bool vaultFlag);
  // DELETE "/resources/<id>".
  QCoro::Task<void> deleteResource(QString id);

  // "/resources/<id>" with the id percent-encoded as one path segment.
  static QString resourcePath(const QString &id, const QString &suffix = {});

 private:
  ApiClient &client_;
};

}  // namespace ovra
