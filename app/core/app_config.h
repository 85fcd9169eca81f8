#pragma once

#include "app/core/app_error.h"
#include "app/core/json_qt.h"
#include "app/core/log_level.h"

#include <QString>

#include <chrono>
#include <optional>

namespace ovra {

enum class AppFlavor { dev, staging, prod };

// "dev", "staging", "prod".
QString flavorCode(AppFlavor flavor);

// The texts the build defines (CMake cache variables OVRA_FLAVOR, OVRA_API_BASE_URL, OVRA_LOG_LEVEL,
// OVRA_APP_VERSION, OVRA_WEB_HOST). Tests build their own.
struct BuildValues {
  QString apiBaseUrl;
  QString appFlavor;
  QString logLevel;
  QString appVersion;
  QString webHost;

  static BuildValues compiled();
};

// The app's start-up configuration, built once by the entry point from the build values.
struct AppConfig {
  AppFlavor flavor = AppFlavor::dev;
  QString apiBaseUrl;  // no trailing "/"
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds sendTimeout{30'000};
  std::chrono::milliseconds receiveTimeout{30'000};
  LogLevel logLevel = LogLevel::info;
  bool httpLogging = true;  // off only in prod
  bool nativeTorrentEngine = true;
  QString clientVersion;  // sent as X-App-Version and appVersion; never empty
  // The service's web host (a bare host name, lower case): invite links name it, and only links on it
  // are read as invites.
  QString webHost = QString::fromLatin1(kDevWebHost);

  // The dev flavor's service when the build names none: the local service stand-in.
  static constexpr const char *kDevApiBaseUrl = "http://127.0.0.1:18080/api/v1";
  // The dev flavor's web host when the build names none: a reserved test name that never resolves.
  static constexpr const char *kDevWebHost = "orvane.test";

  // Throws ConfigError (configMissing, details {"flavor"}) when the base URL is missing for staging or
  // prod, is not an http(s) URL with a host, or is plain http outside the dev flavor; likewise when the
  // web host is missing outside dev or is not a bare host name.
  static AppConfig fromEnvironment(const std::optional<QString> &versionLabel,
                                   const BuildValues &values = BuildValues::compiled());
  // "1.2.0+15", "1.2.0", "build+7" or "unknown".
  static QString versionLabel(const QString &versionName, const QString &buildNumber);
  // {"flavor", "apiBaseUrl", "clientVersion", "nativeTorrentEngine"}
  JsonMap summary() const;

  static AppFlavor parseFlavor(const QString &text);
  static LogLevel parseLogLevel(const QString &text, AppFlavor flavor);
};

}  // namespace ovra
