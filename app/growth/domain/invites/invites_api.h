#pragma once
// The invite endpoints: one request each, no logic.

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <vector>

namespace ovra {

class ApiClient;

class InvitesApi {
 public:
  explicit InvitesApi(ApiClient &client) : client_(client) {}

  QCoro::Task<std::vector<nlohmann::json>> list();  // GET "/invites?limit=100"
  QCoro::Task<nlohmann::json> summary();            // GET "/invites/summary"

  // The client never asks for more records than it keeps.
  static constexpr int kListLimit = 100;

 private:
  ApiClient &client_;
};

}  // namespace ovra
