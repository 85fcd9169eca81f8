/*
 * Reads the update settings from the remote configuration and decides whether the installed build
 * is current, may be updated or must be. The client version string is first split into a name and
 * a build number; the decision then compares build numbers only, and the name serves for display.
 * Small helpers produce the texts and the package file name that go with the result.
 */
#include "app/messages/domain/app_update_info.h"

#include "app/core/config/remote_config.h"

#include <QUrl>

#include <algorithm>

namespace ovra {

namespace {

QString configText(const RemoteConfig &config, const char *key) {
  return config.getString(QString::fromLatin1(key), QString());
}

}  // namespace

// With nothing configured, checking is on but latestBuild is 0, so no installed build counts as
// outdated and no update is offered.
AppUpdateInfo AppUpdateInfo::fromConfig(const RemoteConfig &config) {
  AppUpdateInfo info;
  info.enabled = config.getBool(QStringLiteral("app.update.enabled"), true);
  info.latestVersionName = configText(config, "app.update.latestVersionName");
  info.latestBuild = int(config.getInt(QStringLiteral("app.update.latestBuild"), 0));
  info.minSupportedBuild = int(config.getInt(QStringLiteral("app.update.minSupportedBuild"), 0));
  info.notes = configText(config, "app.update.notes");
  info.downloadUrl = configText(config, "app.update.downloadUrl");
  info.apkSize = config.getInt(QStringLiteral("app.update.apkSize"), 0);
  info.sha256 = configText(config, "app.update.sha256");
  return info;
}

// Requires an absolute https address with a host, so an http link or a bare path counts as no
// address.
bool AppUpdateInfo::hasDownloadAddress() const {
  const QString trimmed = downloadUrl.trimmed();
  if (trimmed.isEmpty()) return false;
  const QUrl url(trimmed, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

// Blank lines are dropped and the rest trimmed: "a", an empty line and " b " give the two entries
// "a" and "b".
QStringList AppUpdateInfo::noteLines() const {
  QStringList lines;
  for (const QString &line : notes.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines.push_back(trimmed);
  }
  return lines;
}

// Gives "1.4.0 (27)" with a version name and "build 27" without one.
QString versionInfoText(const AppVersionInfo &version) {
  if (!version.versionName.isEmpty())
    return version.versionName + QStringLiteral(" (") + QString::number(version.buildNumber) + QLatin1Char(')');
  return QStringLiteral("build ") + QString::number(version.buildNumber);
}

QString statusName(AppUpdateStatus status) {
  switch (status) {
    case AppUpdateStatus::disabled:
      return QStringLiteral("disabled");
    case AppUpdateStatus::upToDate:
      return QStringLiteral("upToDate");
    case AppUpdateStatus::optional:
      return QStringLiteral("optional");
    case AppUpdateStatus::forced:
      return QStringLiteral("forced");
  }
  // Reached only by a value outside the enum, since the switch handles each named status.
  return QStringLiteral("upToDate");
}

// The order of the tests matters. With build 120 installed and 130 the latest, a minimum of 125
// forces the update, while 110 or 0 leaves it optional. A build that has reached latestBuild is
// never forced, even under a higher minimum.
AppUpdateDecision decideAppUpdate(const AppVersionInfo &installed, const AppUpdateInfo &info) {
  AppUpdateDecision decision{AppUpdateStatus::upToDate, installed, info, std::nullopt};
  const int build = installed.buildNumber;
  if (!info.enabled) {
    decision.status = AppUpdateStatus::disabled;
    decision.message = QStringLiteral("后台已关闭更新检查");
  } else if (build <= 0) {
    // The status stays upToDate here and in the missing address case below; the message alone
    // tells why no update is offered.
    decision.message = QStringLiteral("读不到本机版本信息");
  } else if (build >= info.latestBuild) {
    // up to date, nothing to say
  } else if (!info.hasDownloadAddress()) {
    // Tested before the minimum build, so a user is not forced into an update that has nowhere to
    // be downloaded from.
    decision.message = QStringLiteral("后台还没有配置安装包下载地址");
  } else if (info.minSupportedBuild > 0 && build < info.minSupportedBuild) {
    decision.status = AppUpdateStatus::forced;
  } else {
    decision.status = AppUpdateStatus::optional;
  }
  return decision;
}

// Build 42 gives "ovra-42.apk"; zero or a negative number gives "ovra-latest.apk".
QString packageFileName(const AppUpdateInfo &info) {
  const QString stem = info.latestBuild >= 1 ? QString::number(info.latestBuild) : QStringLiteral("latest");
  return QStringLiteral("ovra-") + stem + QStringLiteral(".apk");
}

// Splits at the first plus sign: "1.4.0+27" gives the name "1.4.0" and build 27, and "build+27"
// gives an empty name and build 27.
AppVersionInfo readInstalledVersion(const QString &clientVersion) {
  const QString text = clientVersion.trimmed();
  const qsizetype plus = text.indexOf(QLatin1Char('+'));
  AppVersionInfo version;
  version.versionName = plus < 0 ? text : text.left(plus);
  // The build values write "build+N" without a version name and "unknown" without either.
  if ((plus >= 0 && version.versionName == QStringLiteral("build")) || text == QStringLiteral("unknown"))
    version.versionName.clear();
  if (plus >= 0) {
    const QString digits = text.mid(plus + 1);
    bool ok = false;
    const int build = digits.toInt(&ok, 10);
    // toInt alone would also take a sign or surrounding spaces, so each character must be an ASCII
    // digit. Text such as "27a" or a number too large for int gives build 0, which decideAppUpdate
    // treats as an unreadable version.
    const bool decimal = ok && !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                           return c.isDigit() && c.unicode() < 128;
                         });
    version.buildNumber = decimal ? build : 0;
  }
  return version;
}

}  // namespace ovra
