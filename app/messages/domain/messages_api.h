#pragma once

#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>

namespace ovra {

class ApiClient;

// The three message endpoints; failures of the client propagate as thrown AppErrors.
class MessagesApi {
 public:
  explicit MessagesApi(ApiClient &client) : client_(client) {}

  // GET "/messages"; "type" only when non-empty, "limit" only when given.
  QCoro::Task<nlohmann::json> list(std::optional<QString> type, std::optional<int> limit);
  // POST "/messages/<id>/read": the id goes into the path as one percent-encoded segment, so a "/" or
  // a "?" in it can never point the request at another endpoint.
  QCoro::Task<nlohmann::json> markRead(QString id);
  QCoro::Task<nlohmann::json> markAllRead();

  // "/messages/" + the id as one encoded path segment + "/read".
  static QString readPath(const QString &id);

 private:
  ApiClient &client_;
};

}  // namespace ovra
