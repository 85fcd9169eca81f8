/*
 * Sends a batch of analytics events as one POST, in the order given, and parses the service's
 * answer.
 */
#include "app/core/analytics/analytics_api.h"

#include "app/core/net/api_client.h"

namespace ovra {

nlohmann::ordered_json AnalyticsApi::batchBody(const std::vector<AnalyticsEvent> &events) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto &event : events) list.push_back(event.toUploadJson());
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["events"] = std::move(list);
  return body;
}

// The events are taken by value so that the coroutine owns them while it is suspended, whatever
// happens to the caller's vector.
QCoro::Task<EventUploadResponse> AnalyticsApi::uploadEvents(std::vector<AnalyticsEvent> events) {
  if (events.empty()) co_return EventUploadResponse{};
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/events"), batchBody(events));
  co_return EventUploadResponse::fromJson(answer);
}

}  // namespace ovra
