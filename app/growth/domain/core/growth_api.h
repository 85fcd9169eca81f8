#pragma once
// The growth endpoints: one request each, no logic.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

namespace ovra {

class ApiClient;

class GrowthApi {
 public:
  explicit GrowthApi(ApiClient &client) : client_(client) {}

  QCoro::Task<nlohmann::json> fetchProfile();                             // GET "/growth/profile"
  QCoro::Task<nlohmann::json> fetchTasks();                               // GET "/growth/tasks"
  QCoro::Task<nlohmann::json> checkIn();                                  // POST "/growth/check-in"
  QCoro::Task<nlohmann::json> claimTask(QString code);                    // POST "/growth/tasks/<code>/claim"
  QCoro::Task<void> reportParseSuccess(nlohmann::ordered_json body);      // POST "/growth/parse-success"
  QCoro::Task<void> reportDownloadComplete(nlohmann::ordered_json body);  // POST "/growth/download-complete"
  QCoro::Task<void> reportAppLaunch();                                    // POST "/growth/app-launch"
  QCoro::Task<nlohmann::json> bindInvite(nlohmann::ordered_json body);    // POST "/growth/invite/bind"
  QCoro::Task<nlohmann::json> fetchInviteCode();                          // GET "/growth/invite-code"

  // "/growth/tasks/<code>/claim" with the code percent-encoded as one path segment: a slash inside
  // it is sent as %2F and never splits the path.
  static QString claimPath(const QString &code);

 private:
  ApiClient &client_;
};

}  // namespace ovra
