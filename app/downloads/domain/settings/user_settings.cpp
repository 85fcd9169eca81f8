/*
 * Computes the effective settings: a valid stored value wins over the configuration, and numbers
 * are clamped to fixed or configured bounds. copyWith applies a user's change within those bounds,
 * and toMap turns the user's values back into the text that compute reads. A separate function
 * then lowers the chosen concurrency to what the entitlement and the hard cap permit.
 */
#include "app/downloads/domain/settings/user_settings.h"

#include "app/account/domain/rights/membership_service.h"

#include <algorithm>

namespace ovra {

namespace {

// These keys name values already saved on the user's device; renaming one leaves the old value
// unread. toMap writes the same keys that compute reads.
const QString kMaxConcurrent = QStringLiteral("download.maxConcurrentTasks");
const QString kAutoResume = QStringLiteral("download.autoResumeIncomplete");
const QString kPauseOnMetered = QStringLiteral("download.pauseOnMeteredNetwork");
const QString kPauseOnLowBattery = QStringLiteral("download.pauseOnLowBattery");
const QString kShareAcceleration = QStringLiteral("download.shareAcceleration");
const QString kClipboard = QStringLiteral("download.clipboardAutoDetect");
const QString kSubtitleWifi = QStringLiteral("subtitle.mt.wifiOnly.v2");

// A stored switch counts only as exactly "true" or "false".
std::optional<bool> storedSwitch(const StoredSettings &stored, const QString &key) {
  const auto it = stored.constFind(key);
  if (it == stored.cend()) return std::nullopt;
  if (*it == QStringLiteral("true")) return true;
  if (*it == QStringLiteral("false")) return false;
  return std::nullopt;
}

// The configuration is consulted only when no valid local switch exists, so an unusable
// configuration value raises no error while the user's own choice is present. Stored text such as
// "True" or "1" is not valid and falls through to the configuration.
bool switchOf(const StoredSettings &stored, const QString &key, const RemoteConfig &config, const QString &configKey,
              std::optional<bool> fallback = std::nullopt) {
  if (const auto local = storedSwitch(stored, key)) return *local;
  return config.getBool(configKey, fallback);
}

// The fallback is clamped as well. Callers must pass low no greater than high, since std::clamp is
// undefined otherwise.
qint64 clamped(const RemoteConfig &config, const char *key, qint64 low, qint64 high,
               std::optional<qint64> fallback = std::nullopt) {
  return std::clamp(config.getInt(QString::fromLatin1(key), fallback), low, high);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

UserSettings UserSettings::compute(const RemoteConfig &config, const StoredSettings &stored) {
  UserSettings s;
  // The minimum comes first because the limit, the default and the user's value are all bounded by
  // it.
  s.minConcurrentTasks = int(clamped(config, "task.scheduler.minConcurrent", 1, 64));
  // Raised to at least the minimum so the clamps below get an ordered range: a minimum of 4 with a
  // configured limit of 2 gives a limit of 4.
  s.maxConcurrentTasksLimit = int(std::max<qint64>(s.minConcurrentTasks, ::ovra::maxConcurrentTasks(config)));
  const int fallback =
      int(clamped(config, "task.scheduler.defaultConcurrent", s.minConcurrentTasks, s.maxConcurrentTasksLimit));
  bool ok = false;
  // A missing, empty or non-numeric value leaves ok false, which selects the configured default.
  const qint64 storedValue = stored.value(kMaxConcurrent).trimmed().toLongLong(&ok);
  // Clamped as 64-bit before narrowing to int, so a huge stored number cannot wrap. With bounds 1
  // to 8, a stored "50" gives 8, "0" gives 1, and "abc" gives the default.
  s.maxConcurrentTasks =
      int(std::clamp<qint64>(ok ? storedValue : fallback, s.minConcurrentTasks, s.maxConcurrentTasksLimit));
  s.autoResume = switchOf(stored, kAutoResume, config, QStringLiteral("task.scheduler.autoResume"));
  s.pauseOnMetered = switchOf(stored, kPauseOnMetered, config, QStringLiteral("task.scheduler.pauseOnMetered"));
  s.pauseOnLowBattery =
      switchOf(stored, kPauseOnLowBattery, config, QStringLiteral("task.scheduler.pauseOnLowBattery"));
  // This switch has no configuration key; without a valid stored value it is on.
  s.shareAcceleration = storedSwitch(stored, kShareAcceleration).value_or(true);
  s.clipboardAutoDetect = switchOf(stored, kClipboard, config, QStringLiteral("ui.clipboard.autoDetect"));
  s.subtitleMtWifiOnly =
      switchOf(stored, kSubtitleWifi, config, QStringLiteral("subtitle.translate.wifiOnlyDefault"), true);
  s.lowBatteryPercent = int(clamped(config, "task.scheduler.lowBatteryPercent", 1, 100));
  s.retryLimit = int(clamped(config, "task.scheduler.retryLimit", 0, 10));
  // The lower bound keeps retries apart: a configured 2 becomes 5 seconds, and 7200 becomes 3600.
  s.retryBackoff = std::chrono::seconds(clamped(config, "task.scheduler.retryBackoffSeconds", 5, 3600));
  s.tickInterval = std::chrono::seconds(clamped(config, "task.scheduler.tickSeconds", 1, 300));
  s.engineRecoveryFailures = int(clamped(config, "task.scheduler.engineRecoveryFailures", 0, 100));
  // This and the values below pass a fallback, unlike the scheduler keys above, whose unusable
  // values raise the configuration error.
  s.stallTimeout = std::chrono::seconds(clamped(config, "task.download.stallTimeoutSeconds", 0, 86400, 0));
  s.stallReannounceInterval =
      std::chrono::seconds(clamped(config, "task.download.stallReannounceSeconds", 0, 3600, 60));
  s.perTorrentDownloadLimit = clamped(config, "download.limit.perTorrent", 0, 1073741824, 1048576);
  s.sessionUploadLimit = clamped(config, "download.limit.sessionUpload", 0, 1073741824, 524288);
  s.unlimitedUploadOnMetered = config.getBool(QStringLiteral("download.limit.unlimitedUploadOnMetered"), true);
  return s;
}

// Starts from a full copy, so bounds and tuning values carry over. The concurrency is clamped to
// this object's bounds: with a minimum of 1, a request for 0 becomes 1.
UserSettings UserSettings::copyWith(const Update &u) const {
  UserSettings s = *this;
  if (u.maxConcurrentTasks)
    s.maxConcurrentTasks = std::clamp(*u.maxConcurrentTasks, minConcurrentTasks, maxConcurrentTasksLimit);
  if (u.autoResume) s.autoResume = *u.autoResume;
  if (u.pauseOnMetered) s.pauseOnMetered = *u.pauseOnMetered;
  if (u.pauseOnLowBattery) s.pauseOnLowBattery = *u.pauseOnLowBattery;
  if (u.shareAcceleration) s.shareAcceleration = *u.shareAcceleration;
  if (u.clipboardAutoDetect) s.clipboardAutoDetect = *u.clipboardAutoDetect;
  if (u.subtitleMtWifiOnly) s.subtitleMtWifiOnly = *u.subtitleMtWifiOnly;
  return s;
}

// The text must stay readable by compute: a plain decimal number, and exactly "true" or "false"
// for switches. SettingsService::update writes the pairs in this order and stops at the first
// failure, so the order decides which keys are saved by then.
std::vector<std::pair<QString, QString>> UserSettings::toMap() const {
  return {{kMaxConcurrent, QString::number(maxConcurrentTasks)}, {kAutoResume, boolText(autoResume)},
          {kPauseOnMetered, boolText(pauseOnMetered)},           {kPauseOnLowBattery, boolText(pauseOnLowBattery)},
          {kShareAcceleration, boolText(shareAcceleration)},     {kClipboard, boolText(clipboardAutoDetect)},
          {kSubtitleWifi, boolText(subtitleMtWifiOnly)}};
}

// The smallest applicable value wins: setting 8, entitled 5 and cap 4 give 4, while setting 3 with
// the same limits stays 3.
int concurrencyInEffect(std::optional<int> entitled, int setting, std::optional<int> hardCap) {
  if (entitled && *entitled > 0) {
    int value = std::min(setting, *entitled);
    if (hardCap && *hardCap > 0) value = std::min(value, *hardCap);
    return value;
  }
  // Reached when the entitlement is absent, zero or negative, which means it imposes no limit. A
  // cap below 1 is ignored too, so setting 6 with entitled 0 and cap 0 stays 6.
  if (hardCap && *hardCap >= 1) return std::min(setting, *hardCap);
  return setting;
}

bool mobileDeviceFeatures() { return false; }

}  // namespace ovra
