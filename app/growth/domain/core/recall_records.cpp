/*
 * Reads recall tasks and the lifecycle profile out of JSON and gives their wire codes Chinese
 * labels. Both label functions share one lookup over fixed tables, and reading a profile uses the
 * stage lookup to fill in a label the service left out. Fields are read one by one, some with a
 * default of their own, so a sparse answer still gives a whole record.
 */
#include "app/growth/domain/core/recall_records.h"

#include "app/core/json.h"

#include <array>
#include <utility>

namespace ovra {

namespace {

using RecallJson = nlohmann::json;
using LabelEntry = std::pair<const char *, const char *>;

constexpr std::array<LabelEntry, 5> kRecallStatusLabels{{
    {"PENDING", "待执行"},
    {"SENT", "已发送"},
    {"REWARDED", "奖励已发放"},
    {"SKIPPED", "已跳过"},
    {"FAILED", "失败"},
}};

constexpr std::array<LabelEntry, 6> kStageLabels{{
    {"NEW", "新用户"},
    {"ACTIVE", "活跃用户"},
    {"POWER_USER", "重度用户"},
    {"PAYING_USER", "付费用户"},
    {"DORMANT", "沉默用户"},
    {"CHURN_RISK", "流失风险"},
}};

// Compares exactly, case included, and hands an unlisted key back unchanged: "SENT" gives "已发送",
// while "sent" stays "sent".
template <std::size_t N>
QString labelIn(const std::array<LabelEntry, N> &table, const QString &key) {
  for (const auto &[wire, label] : table)
    if (key == QLatin1String(wire)) return QString::fromUtf8(label);
  return key;
}

}  // namespace

RecallTask RecallTask::fromJson(const RecallJson &json) {
  RecallTask task;
  task.campaignId = Json::asString(Json::field(json, "campaignId", "campaign_id"));
  task.campaignName = Json::asString(Json::field(json, "campaignName", "campaign_name"));
  task.status = Json::asString(Json::field(json, "status"), QStringLiteral("PENDING"));
  return task;
}

QString recallStatusLabel(const QString &status) { return labelIn(kRecallStatusLabels, status); }

// The match is returned as a copy, so it stays valid after the list is replaced.
std::optional<RecallTask> findRecallTask(const std::vector<RecallTask> *tasks, const QString &campaignId) {
  if (!tasks) return std::nullopt;
  for (const RecallTask &task : *tasks)
    if (task.campaignId == campaignId) return task;
  return std::nullopt;
}

QString lifecycleStageLabel(const QString &stage) { return labelIn(kStageLabels, stage); }

LifecycleProfile LifecycleProfile::fromJson(const RecallJson &json) {
  LifecycleProfile profile;
  profile.userId = Json::asString(Json::field(json, "userId", "user_id"));
  profile.stage = Json::asString(Json::field(json, "stage"), QStringLiteral("NEW"));
  // The stage has to be read before this line, since it supplies the fallback: "DORMANT" without a
  // label of its own becomes "沉默用户".
  profile.stageLabel =
      Json::asString(Json::field(json, "stageLabel", "stage_label"), lifecycleStageLabel(profile.stage));
  profile.previousStage = Json::stringOrNull(Json::field(json, "previousStage", "previous_stage"));
  for (const RecallJson &entry : Json::mapList(Json::field(json, "tags"))) {
    const QString tag = Json::asString(Json::field(entry, "tag"));
    // An entry with an empty tag is dropped, so the list may be shorter than the one received.
    if (!tag.isEmpty()) profile.tags << tag;
  }
  profile.score = int(Json::asInt(Json::field(json, "score")));
  profile.lastActiveAt = Json::dateOrNull(Json::field(json, "lastActiveAt", "last_active_at"));
  profile.evaluatedAt = Json::dateOrNull(Json::field(json, "evaluatedAt", "evaluated_at"));
  return profile;
}

}  // namespace ovra
