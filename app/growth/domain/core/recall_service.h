#pragma once
// The user's recall tasks ("/recall/tasks") and lifecycle profile ("/lifecycle/profile"). Failures are
// logged and handed back as a Result; the app-wide values turn them into an empty list or none.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/growth/domain/core/recall_records.h"

#include <QCoroTask>

#include <vector>

namespace ovra {

class ApiClient;

class RecallApi {
 public:
  explicit RecallApi(ApiClient &client) : client_(client) {}
  // GET "/recall/tasks?limit=20".
  QCoro::Task<nlohmann::json> requestTasks();

 private:
  ApiClient &client_;
};

class RecallService {
 public:
  explicit RecallService(RecallApi api) : api_(api) {}
  QCoro::Task<Result<std::vector<RecallTask>>> loadTasks();

 private:
  RecallApi api_;
  AppLogger log_{QStringLiteral("recall.service")};
};

class LifecycleApi {
 public:
  explicit LifecycleApi(ApiClient &client) : client_(client) {}
  // GET "/lifecycle/profile".
  QCoro::Task<nlohmann::json> requestProfile();

 private:
  ApiClient &client_;
};

class LifecycleService {
 public:
  explicit LifecycleService(LifecycleApi api) : api_(api) {}
  QCoro::Task<Result<LifecycleProfile>> loadProfile();

 private:
  LifecycleApi api_;
  AppLogger log_{QStringLiteral("lifecycle.service")};
};

}  // namespace ovra
