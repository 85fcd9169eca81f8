#pragma once
// The "/ad" endpoints: one request each, no logic. Only the advertisement repository uses it.

#include <QCoroTask>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

class ApiClient;

class AdApi {
 public:
  explicit AdApi(ApiClient &client) : client_(client) {}

  QCoro::Task<nlohmann::json> startSession(nlohmann::ordered_json body);        // POST "/ad/sessions"
  QCoro::Task<nlohmann::json> completeSession(QString sessionId);               // POST "/ad/sessions/<id>/complete"
  QCoro::Task<nlohmann::json> rewardHistory(int limit);                         // GET "/ad/rewards/history"
  QCoro::Task<nlohmann::json> authorizeDisplayAd(nlohmann::ordered_json body);  // POST "/ad/display/authorize"
  QCoro::Task<void> recordDisplayImpression(nlohmann::ordered_json body);       // POST "/ad/display/impression"

  // "/ad/sessions/<id>/complete" with the id percent-encoded as one path segment, so an id holding a
  // slash or "?" can never reach another endpoint.
  static QString completePath(const QString &sessionId);

 private:
  ApiClient &client_;
};

}  // namespace ovra
