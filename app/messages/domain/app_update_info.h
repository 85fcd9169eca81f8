#pragma once

#include "app/core/container/feature_values.h"

#include <QString>

#include <optional>

namespace ovra {

class RemoteConfig;

// The newest build as the remote configuration announces it ("app.update.*"), read fresh at each use.
struct AppUpdateInfo {
  bool enabled = true;
  QString latestVersionName;
  int latestBuild = 0;
  int minSupportedBuild = 0;
  QString notes;
  QString downloadUrl;
  qint64 apkSize = 0;
  QString sha256;

  static AppUpdateInfo fromConfig(const RemoteConfig &config);

  // A package is only ever fetched over https: a plain-http or malformed address counts as no address,
  // so nobody on the way can swap the package.
  bool hasDownloadAddress() const;
  bool hasChecksum() const { return !sha256.trimmed().isEmpty(); }
  // The note lines: split at line feeds, trimmed, empty ones dropped.
  QStringList noteLines() const;
};

// The installed app's text form: "1.4.0 (120)", or "build 120" without a version name.
QString versionInfoText(const AppVersionInfo &version);

enum class AppUpdateStatus { disabled, upToDate, optional, forced };
QString statusName(AppUpdateStatus status);

struct AppUpdateDecision {
  AppUpdateStatus status = AppUpdateStatus::upToDate;
  AppVersionInfo installed;
  AppUpdateInfo info;
  std::optional<QString> message;  // the reason shown to the user, when there is one
};

// The decision for the installed build and the announcement; pure.
AppUpdateDecision decideAppUpdate(const AppVersionInfo &installed, const AppUpdateInfo &info);

// "ovra-<latestBuild>.apk", or "ovra-latest.apk" while no build is announced.
QString packageFileName(const AppUpdateInfo &info);

// The installed version from the build values: the version text and the build number after "+"
// (0 when it is not a decimal number).
AppVersionInfo readInstalledVersion(const QString &clientVersion);

}  // namespace ovra
