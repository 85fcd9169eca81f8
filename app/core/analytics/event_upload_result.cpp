/*
 * Reads the service's answer to an event batch into a plain struct, with a default for each field,
 * and names upload states as text.
 */
#include "app/core/analytics/event_upload_result.h"

#include "app/core/json.h"

namespace ovra {

namespace analytics_detail {

// Returns a reference into body, or to one static null shared by all calls, so body must outlive
// the result. A body that is not an object counts as having no fields.
const nlohmann::json &responseField(const nlohmann::json &body, const char *key) {
  static const nlohmann::json missing;
  if (!body.is_object()) return missing;
  const auto it = body.find(key);
  return it == body.end() ? missing : *it;
}

}  // namespace analytics_detail

EventUploadResponse EventUploadResponse::fromJson(const nlohmann::json &body) {
  using analytics_detail::responseField;
  EventUploadResponse response;
  response.accepted = int(Json::asInt(responseField(body, "accepted"), 0));
  response.duplicated = int(Json::asInt(responseField(body, "duplicated"), 0));
  response.rejected = int(Json::asInt(responseField(body, "rejected"), 0));
  response.collected = Json::asBool(responseField(body, "collected"), true);
  return response;
}

QString toString(BatchUploadStatus status) {
  // There is no default label, so compilers can warn when a new status lacks a case.
  switch (status) {
    case BatchUploadStatus::skipped:
      return QStringLiteral("BatchUploadStatus.skipped");
    case BatchUploadStatus::empty:
      return QStringLiteral("BatchUploadStatus.empty");
    case BatchUploadStatus::uploaded:
      return QStringLiteral("BatchUploadStatus.uploaded");
    case BatchUploadStatus::failed:
      return QStringLiteral("BatchUploadStatus.failed");
  }
  return {};
}

}  // namespace ovra
