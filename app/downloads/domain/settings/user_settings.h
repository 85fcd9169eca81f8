#pragma once
// The download settings: the user's seven local switches and values over the remote configuration's
// tuning values, computed into one immutable record.

#include "app/core/config/remote_config.h"

#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace ovra {

using StoredSettings = QMap<QString, QString>;

struct UserSettings {
  int maxConcurrentTasks = 3;
  int minConcurrentTasks = 1;
  int maxConcurrentTasksLimit = 8;
  bool autoResume = true;
  bool pauseOnMetered = true;
  bool pauseOnLowBattery = true;
  bool shareAcceleration = true;
  bool clipboardAutoDetect = true;
  bool subtitleMtWifiOnly = true;
  int lowBatteryPercent = 20;
  int retryLimit = 3;
  std::chrono::seconds retryBackoff{30};
  std::chrono::seconds tickInterval{5};
  int engineRecoveryFailures = 3;
  std::chrono::seconds stallTimeout{0};
  std::chrono::seconds stallReannounceInterval{60};
  qint64 perTorrentDownloadLimit = 1048576;
  qint64 sessionUploadLimit = 524288;
  bool unlimitedUploadOnMetered = true;

  bool operator==(const UserSettings &other) const = default;

  // Raises the configuration error of a key read without fallback whose value cannot be used.
  static UserSettings compute(const RemoteConfig &config, const StoredSettings &stored);

  // The user's values a settings update may change; unset ones stay.
  struct Update {
    std::optional<int> maxConcurrentTasks;
    std::optional<bool> autoResume;
    std::optional<bool> pauseOnMetered;
    std::optional<bool> pauseOnLowBattery;
    std::optional<bool> shareAcceleration;
    std::optional<bool> clipboardAutoDetect;
    std::optional<bool> subtitleMtWifiOnly;
  };
  // maxConcurrentTasks is clamped to the bounds; bounds and tuning values stay.
  UserSettings copyWith(const Update &update) const;
  // The seven local keys, in their write order.
  std::vector<std::pair<QString, QString>> toMap() const;
};

// The concurrency that runs: the setting capped by an entitled concurrency above 0, and by a hard cap.
int concurrencyInEffect(std::optional<int> entitled, int setting, std::optional<int> hardCap = std::nullopt);

// The platform offers device state, battery, metered network and background run. Not on the desktop.
bool mobileDeviceFeatures();

}  // namespace ovra
