#pragma once
// The task service's view of the resource store as the app builds it: the real resource repository over
// the test's database. Its service address is a closed loopback port, so a read that would go to the
// service fails at once instead of waiting.

#include "app/core/net/api_client.h"
#include "app/resources/domain/store/resource_task_resources.h"
#include "downloads_test_support.h"

namespace ovra::downloads_test {

inline std::shared_ptr<TaskResources> repositoryTaskResources(std::shared_ptr<db::AppDatabase> database,
                                                              std::shared_ptr<std::optional<QString>> user) {
  ApiClientSettings settings;
  settings.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
  settings.clientVersion = QStringLiteral("1.0.0");
  settings.connectTimeout = std::chrono::milliseconds(2000);
  settings.httpLogging = false;
  auto noToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  std::shared_ptr<ApiClient> client = ApiClient::create(settings, noToken, nullptr);
  auto api = std::make_shared<ResourcesApi>(*client);
  auto repository = std::shared_ptr<ResourceRepository>(
      new ResourceRepository(database->resourcesDao(), database->localFilesDao(), *api, userGetter(user)),
      [database, client, api](ResourceRepository *r) { delete r; });
  return std::make_shared<RepositoryTaskResources>(repository);
}

}  // namespace ovra::downloads_test
