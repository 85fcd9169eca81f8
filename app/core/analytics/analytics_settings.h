#pragma once

#include <QtGlobal>

namespace ovra {

class RemoteConfig;

// The analytics switches of the remote configuration, each read with its fallback and held to the
// range the uploader can live with (a service typo must not turn into a batch of 0 or a week-long pause).
struct AnalyticsSettings {
  static bool collectEnabled(const RemoteConfig &config);        // fallback true
  static int batchSize(const RemoteConfig &config);              // 50, 1..200
  static int maxAttempts(const RemoteConfig &config);            // 5, 1..100
  static int retryBackoffSeconds(const RemoteConfig &config);    // 60, 5..86400
  static int uploadIntervalSeconds(const RemoteConfig &config);  // 30, 5..3600
  static int retentionDays(const RemoteConfig &config);          // 30, 0..3650
};

}  // namespace ovra
