/*
 * Turns the texts fixed at build time into a checked start-up configuration. The macros supply
 * defaults, BuildValues::compiled() gathers them, and AppConfig::fromEnvironment() parses the
 * flavor first, because the fallback addresses, the HTTPS rule and the log level limit all depend
 * on it. Bad addresses end in a ConfigError, while an unknown flavor or log level falls back to a
 * default.
 */
#include "app/core/app_config.h"

#include "app/core/app_error.h"
#include "app/core/json.h"

#include <QUrl>

#ifndef OVRA_BUILD_APP_FLAVOR
// Each default applies only when the build defines no value. An empty text means "not set" to
// fromEnvironment().
#define OVRA_BUILD_APP_FLAVOR "dev"
#endif
#ifndef OVRA_BUILD_API_BASE_URL
#define OVRA_BUILD_API_BASE_URL ""
#endif
#ifndef OVRA_BUILD_LOG_LEVEL
#define OVRA_BUILD_LOG_LEVEL "info"
#endif
#ifndef OVRA_BUILD_APP_VERSION
#define OVRA_BUILD_APP_VERSION ""
#endif
#ifndef OVRA_BUILD_WEB_HOST
#define OVRA_BUILD_WEB_HOST ""
#endif

namespace ovra {

QString flavorCode(AppFlavor flavor) {
  switch (flavor) {
    case AppFlavor::dev:
      return QStringLiteral("dev");
    case AppFlavor::staging:
      return QStringLiteral("staging");
    case AppFlavor::prod:
      return QStringLiteral("prod");
  }
  return QStringLiteral("dev");
}

// The order must follow the members of BuildValues: all five are QString, so a swapped pair would
// still compile. The macros must expand to string literals, as QStringLiteral takes nothing else.
BuildValues BuildValues::compiled() {
  return BuildValues{QStringLiteral(OVRA_BUILD_API_BASE_URL), QStringLiteral(OVRA_BUILD_APP_FLAVOR),
                     QStringLiteral(OVRA_BUILD_LOG_LEVEL), QStringLiteral(OVRA_BUILD_APP_VERSION),
                     QStringLiteral(OVRA_BUILD_WEB_HOST)};
}

// Compares with flavorCode(), so both directions share one set of names. " PROD " gives prod; an
// empty text or "production" matches none and gives dev.
AppFlavor AppConfig::parseFlavor(const QString &text) {
  const QString code = text.trimmed().toLower();
  for (AppFlavor flavor : {AppFlavor::dev, AppFlavor::staging, AppFlavor::prod}) {
    if (code == flavorCode(flavor)) {
      return flavor;
    }
  }
  return AppFlavor::dev;
}

LogLevel AppConfig::parseLogLevel(const QString &text, AppFlavor flavor) {
  const QString name = text.trimmed().toUpper();
  // Stays in force when the name matches none of the branches below.
  LogLevel level = LogLevel::info;
  if (name == u"TRACE") {
    level = LogLevel::trace;
  } else if (name == u"DEBUG") {
    level = LogLevel::debug;
  } else if (name == u"INFO") {
    level = LogLevel::info;
  } else if (name == u"WARN" || name == u"WARNING") {
    level = LogLevel::warning;
  } else if (name == u"ERROR") {
    level = LogLevel::error;
  } else if (name == u"FATAL") {
    level = LogLevel::fatal;
  }
  // Raises a more detailed level to info in prod; warning, error and fatal pass unchanged.
  if (flavor == AppFlavor::prod && severity(level) < severity(LogLevel::info)) {
    level = LogLevel::info;
  }
  return level;
}

// A build number that is not a number counts as 0, and values below 1 are left out: "1.2.0" with
// "0" gives "1.2.0", an empty name with "7" gives "build+7".
QString AppConfig::versionLabel(const QString &versionName, const QString &buildNumber) {
  const QString version = versionName.trimmed();
  const qint64 build = Json::parseInt(buildNumber.trimmed()).value_or(0);
  if (!version.isEmpty()) {
    return build >= 1 ? version + u'+' + QString::number(build) : version;
  }
  return build >= 1 ? QStringLiteral("build+") + QString::number(build) : QStringLiteral("unknown");
}

AppConfig AppConfig::fromEnvironment(const std::optional<QString> &versionLabel, const BuildValues &values) {
  AppConfig config;
  config.flavor = parseFlavor(values.appFlavor);
  const QString code = flavorCode(config.flavor);
  // Attached to each ConfigError thrown below, so the report tells which flavor was built.
  const JsonMap details{{"flavor", code}};

  QString url = values.apiBaseUrl.trimmed();
  // Only dev has a fallback address; staging and prod go on to the throw.
  if (url.isEmpty() && config.flavor == AppFlavor::dev) {
    url = QString::fromLatin1(kDevApiBaseUrl);
  }
  if (url.isEmpty()) {
    throw ConfigError(QStringLiteral("未配置 API_BASE_URL，请在构建时通过 -DOVRA_API_BASE_URL=... 注入"), details);
  }
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || scheme.isEmpty() || parsed.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
    throw ConfigError(QStringLiteral("API_BASE_URL 不是有效地址：") + url, details);
  }
  // Tokens travel in every request: outside local development the service is reached over TLS only.
  if (scheme != u"https") {
    if (config.flavor == AppFlavor::prod) {
      throw ConfigError(QStringLiteral("正式包 API_BASE_URL 必须使用 HTTPS：") + url, details);
    }
    if (config.flavor == AppFlavor::staging) {
      throw ConfigError(QStringLiteral("预发布包 API_BASE_URL 必须使用 HTTPS：") + url, details);
    }
  }
  if (url.endsWith(u'/')) {
    url.chop(1);
  }
  config.apiBaseUrl = url;

  // Lower-cased before the check below, since QUrl reports hosts in lower case and a capital
  // letter would make the comparison fail.
  QString host = values.webHost.trimmed().toLower();
  if (host.isEmpty() && config.flavor == AppFlavor::dev) {
    host = QString::fromLatin1(kDevWebHost);
  }
  if (host.isEmpty()) {
    throw ConfigError(QStringLiteral("未配置 WEB_HOST，请在构建时通过 -DOVRA_WEB_HOST=... 注入"), details);
  }
  // A bare host: no scheme, port, path or credentials, since links are compared by host alone.
  const QUrl hostUrl(QStringLiteral("https://") + host, QUrl::StrictMode);
  // With a scheme in front, QUrl splits off whatever is not host. "h.test:8080" yields host
  // "h.test", which differs from the input, and so do inputs with credentials, a path or a query.
  if (!hostUrl.isValid() || hostUrl.host() != host || hostUrl.port() != -1 || !hostUrl.path().isEmpty() ||
      !hostUrl.userInfo().isEmpty()) {
    throw ConfigError(QStringLiteral("WEB_HOST 不是有效主机名：") + host, details);
  }
  config.webHost = host;
  // Takes the parsed flavor, as the prod limit is applied inside.
  config.logLevel = parseLogLevel(values.logLevel, config.flavor);
  config.httpLogging = config.flavor != AppFlavor::prod;
  config.nativeTorrentEngine = true;

  const QString label = versionLabel.value_or(QString()).trimmed();
  const QString fallback = values.appVersion.trimmed();
  // First non-blank text wins: the caller's label, then the build's version. A label of spaces
  // counts as absent because it was trimmed.
  config.clientVersion = !label.isEmpty() ? label : !fallback.isEmpty() ? fallback : QStringLiteral("unknown");
  return config;
}

// Carries the flavor as its text code; timeouts, log settings and the web host are left out.
JsonMap AppConfig::summary() const {
  return JsonMap{{"flavor", flavorCode(flavor)},
                 {"apiBaseUrl", apiBaseUrl},
                 {"clientVersion", clientVersion},
                 {"nativeTorrentEngine", nativeTorrentEngine}};
}

}  // namespace ovra
