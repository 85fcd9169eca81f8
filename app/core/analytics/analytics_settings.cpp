/*
 * Reads each analytics setting from the configuration snapshot it is given and keeps nothing
 * between calls, so a changed value takes effect at the next read. Numbers go through one clamping
 * helper, while the on/off switch is read directly.
 */
#include "app/core/analytics/analytics_settings.h"

#include "app/core/config/remote_config.h"

#include <algorithm>

namespace ovra {

namespace analytics_detail {

// Clamps in 64 bits before narrowing, so a huge configured value cannot wrap around in the int.
// With the batch size limits 1 and 200, a configured 0 gives 1 and 5000 gives 200.
int clampedSetting(const RemoteConfig &config, const char *key, qint64 fallback, qint64 low, qint64 high) {
  return int(std::clamp(config.getInt(QString::fromLatin1(key), fallback), low, high));
}

}  // namespace analytics_detail

bool AnalyticsSettings::collectEnabled(const RemoteConfig &config) {
  return config.getBool(QStringLiteral("event.collect.enabled"), true);
}

int AnalyticsSettings::batchSize(const RemoteConfig &config) {
  return analytics_detail::clampedSetting(config, "event.upload.batchSize", 50, 1, 200);
}

int AnalyticsSettings::maxAttempts(const RemoteConfig &config) {
  return analytics_detail::clampedSetting(config, "event.upload.maxAttempts", 5, 1, 100);
}

int AnalyticsSettings::retryBackoffSeconds(const RemoteConfig &config) {
  return analytics_detail::clampedSetting(config, "event.upload.retryBackoffSeconds", 60, 5, 86400);
}

int AnalyticsSettings::uploadIntervalSeconds(const RemoteConfig &config) {
  return analytics_detail::clampedSetting(config, "event.upload.intervalSeconds", 30, 5, 3600);
}

// Zero is inside the range on purpose: the uploader takes it as "keep everything" and skips the
// delete.
int AnalyticsSettings::retentionDays(const RemoteConfig &config) {
  return analytics_detail::clampedSetting(config, "event.retention.days", 30, 0, 3650);
}

}  // namespace ovra
