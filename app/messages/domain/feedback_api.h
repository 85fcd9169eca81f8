#pragma once

#include "app/messages/domain/feedback_item.h"

#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

class ApiClient;

// The feedback endpoints; failures of the client propagate as thrown AppErrors.
class FeedbackApi {
 public:
  explicit FeedbackApi(ApiClient &client) : client_(client) {}

  QCoro::Task<FeedbackItem> submit(FeedbackType type, QString content, std::optional<QString> contact,
                                   QString appVersion, QString deviceModel, QString osVersion);
  QCoro::Task<std::vector<FeedbackItem>> mine();
  QCoro::Task<void> markRead();
  QCoro::Task<int> unreadCount();

  // The submit body, keys in order; optional keys only when non-empty. "platform" names this platform.
  static nlohmann::ordered_json submitBody(FeedbackType type, const QString &content,
                                           const std::optional<QString> &contact, const QString &appVersion,
                                           const QString &deviceModel, const QString &osVersion);

 private:
  ApiClient &client_;
};

}  // namespace ovra
