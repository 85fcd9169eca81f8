/*
 * Turns feedback types and statuses into wire text and user labels, and builds a history entry
 * from the service's JSON. The same wire text serves both directions: the parser tries each type's
 * wire text against the incoming one, so no second table has to be kept in step.
 */
#include "app/messages/domain/feedback_item.h"

#include "app/core/json.h"

namespace ovra {

QString feedbackTypeWire(FeedbackType type) {
  switch (type) {
    case FeedbackType::feature:
      return QStringLiteral("FEATURE");
    case FeedbackType::issue:
      return QStringLiteral("ISSUE");
    case FeedbackType::report:
      return QStringLiteral("REPORT");
    case FeedbackType::other:
      return QStringLiteral("OTHER");
  }
  // Reached only by a value outside the four enumerators; the switch has no default.
  return QStringLiteral("OTHER");
}

QString feedbackTypeLabel(FeedbackType type) {
  switch (type) {
    case FeedbackType::feature:
      return QStringLiteral("功能建议");
    case FeedbackType::issue:
      return QStringLiteral("使用问题");
    case FeedbackType::report:
      return QStringLiteral("内容举报");
    case FeedbackType::other:
      return QStringLiteral("其他");
  }
  return QStringLiteral("其他");
}

QString feedbackStatusLabel(FeedbackStatus status) {
  return status == FeedbackStatus::replied ? QStringLiteral("已回复") : QStringLiteral("待处理");
}

FeedbackItem FeedbackItem::fromJson(const nlohmann::json &json) {
  FeedbackItem item;
  const QString type = Json::asString(Json::field(json, "type")).toUpper();
  // Without a match item.type keeps its initial value. For example "issue" was upper-cased to
  // "ISSUE" and stops at the second candidate.
  for (FeedbackType candidate :
       {FeedbackType::feature, FeedbackType::issue, FeedbackType::report, FeedbackType::other}) {
    if (feedbackTypeWire(candidate) == type) {
      item.type = candidate;
      break;
    }
  }
  item.content = Json::asString(Json::field(json, "content"));
  item.status = Json::asString(Json::field(json, "status")).toUpper() == QStringLiteral("REPLIED")
                    ? FeedbackStatus::replied
                    : FeedbackStatus::pending;
  item.createdAt = Json::asDateOrNow(Json::field(json, "createdAt"));
  std::optional<QString> reply = Json::stringOrNull(Json::field(json, "reply"));
  // An empty reply is stored as none, so a set reply always has text.
  if (reply && !reply->isEmpty()) item.reply = reply;
  return item;
}

}  // namespace ovra
