/*
 * Fetches the recall tasks and the lifecycle profile, each through a thin request class with a
 * service on top. The service runs request and parsing together inside runGuarded, so a failure in
 * either step comes out as a failed Result, which is logged at debug level and passed on.
 */
#include "app/growth/domain/core/recall_service.h"

#include "app/core/json.h"
#include "app/core/net/api_client.h"
#include "app/core/run_guarded.h"

#include <QUrlQuery>

namespace ovra {

QCoro::Task<nlohmann::json> RecallApi::requestTasks() {
  QUrlQuery query;
  // The limit is fixed and no further page is requested here.
  query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
  return client_.get(QStringLiteral("/recall/tasks"), query);
}

QCoro::Task<Result<std::vector<RecallTask>>> RecallService::loadTasks() {
  // The lambda captures this, so the service has to outlive the awaited job.
  auto job = runGuarded([this]() -> QCoro::Task<std::vector<RecallTask>> {
    const nlohmann::json answer = co_await api_.requestTasks();
    std::vector<RecallTask> tasks;
    for (const nlohmann::json &entry : Json::mapList(Json::field(answer, "items")))
      tasks.push_back(RecallTask::fromJson(entry));
    co_return tasks;
  });
  Result<std::vector<RecallTask>> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("recall tasks failed"), {}, result.error());
  co_return result;
}

QCoro::Task<nlohmann::json> LifecycleApi::requestProfile() { return client_.get(QStringLiteral("/lifecycle/profile")); }

QCoro::Task<Result<LifecycleProfile>> LifecycleService::loadProfile() {
  auto job = runGuarded([this]() -> QCoro::Task<LifecycleProfile> {
    const nlohmann::json answer = co_await api_.requestProfile();
    co_return LifecycleProfile::fromJson(answer);
  });
  Result<LifecycleProfile> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("lifecycle profile failed"), {}, result.error());
  co_return result;
}

}  // namespace ovra
