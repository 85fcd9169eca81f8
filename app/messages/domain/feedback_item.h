#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ovra {

// The kind of a feedback entry, in declared order (the order incoming text is matched in).
enum class FeedbackType { feature, issue, report, other };
// The order the page offers them in.
inline constexpr FeedbackType kFeedbackTypesOffered[] = {FeedbackType::report, FeedbackType::feature,
                                                         FeedbackType::issue, FeedbackType::other};
QString feedbackTypeWire(FeedbackType type);
QString feedbackTypeLabel(FeedbackType type);

enum class FeedbackStatus { pending, replied };
QString feedbackStatusLabel(FeedbackStatus status);

// One entry of the user's history.
struct FeedbackItem {
  FeedbackType type = FeedbackType::other;
  QString content;
  FeedbackStatus status = FeedbackStatus::pending;
  QDateTime createdAt;
  std::optional<QString> reply;

  // Type and status compare after upper-casing; unknown types are other, anything but "REPLIED" pending.
  static FeedbackItem fromJson(const nlohmann::json &json);
};

}  // namespace ovra
