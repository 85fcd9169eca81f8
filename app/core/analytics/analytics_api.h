#pragma once

#include "app/core/analytics/analytics_event.h"
#include "app/core/analytics/event_upload_result.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace ovra {

class ApiClient;

// The "/events" endpoint: one request per batch.
class AnalyticsApi {
 public:
  explicit AnalyticsApi(ApiClient &client) : client_(client) {}

  // POST {"events": [...]}; an empty batch is answered locally without a request.
  QCoro::Task<EventUploadResponse> uploadEvents(std::vector<AnalyticsEvent> events);

  static nlohmann::ordered_json batchBody(const std::vector<AnalyticsEvent> &events);

 private:
  ApiClient &client_;
};

}  // namespace ovra
