#pragma once
// The user's recall tasks (one per operator campaign that concerns them) and the lifecycle profile the
// service keeps of them.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

struct RecallTask {
  QString campaignId;
  QString campaignName;
  QString status = QStringLiteral("PENDING");

  static RecallTask fromJson(const nlohmann::json &json);
};

// "待执行", "已发送" … for the known statuses; any other status is shown as received.
QString recallStatusLabel(const QString &status);
// The first task of the campaign (exact match), or none; none also when there is no list yet.
std::optional<RecallTask> findRecallTask(const std::vector<RecallTask> *tasks, const QString &campaignId);

struct LifecycleProfile {
  QString userId;
  QString stage = QStringLiteral("NEW");
  QString stageLabel;
  std::optional<QString> previousStage;
  QStringList tags;
  int score = 0;
  std::optional<QDateTime> lastActiveAt;
  std::optional<QDateTime> evaluatedAt;

  static LifecycleProfile fromJson(const nlohmann::json &json);
};

// "新用户", "活跃用户" … for the known stages; any other stage labels itself.
QString lifecycleStageLabel(const QString &stage);

}  // namespace ovra
