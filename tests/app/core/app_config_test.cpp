/*
 * Checks how AppConfig::fromEnvironment turns raw build strings into a usable configuration or
 * throws a ConfigError. Most tests are tables that vary one or two inputs, with configValues
 * filling in the rest and configFailure turning a rejection into its message text. Flavor is the
 * input that steers the others: dev falls back to local defaults, while staging and prod insist on
 * explicit values.
 */
#include "app/core/app_config.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The parameters start with the flavor but BuildValues starts with the URL. All its members here
// are built from QString, so a swapped pair would still compile. The default host is valid, which
// keeps the other tables from failing on it.
BuildValues configValues(const char *flavor, const char *url, const char *level = "info", const char *version = "",
                         const char *webHost = "web.svc.example") {
  return BuildValues{QString::fromUtf8(url), QString::fromUtf8(flavor), QString::fromUtf8(level),
                     QString::fromUtf8(version), QString::fromUtf8(webHost)};
}

// Returns the failure text for prefix checks and verifies on the way that each rejection has the
// same code and names the flavor in its details. An exception of another type passes through and
// fails the calling test.
QString configFailure(const BuildValues &values) {
  try {
    (void)AppConfig::fromEnvironment(std::nullopt, values);
  } catch (const ConfigError &error) {
    EXPECT_EQ(error.code(), AppErrorCode::configMissing);
    EXPECT_TRUE(error.details().contains("flavor"));
    return error.message();
  }
  // Matches none of the expected prefixes, so a configuration that is wrongly accepted fails the
  // startsWith check.
  return QStringLiteral("<accepted>");
}

// Flavor and level are trimmed, and the flavor ignores case. Unknown text falls back, "qa" to dev
// and "loud" to info. In prod the level is also raised: debug becomes info, while the stricter
// error is left alone.
TEST(AppConfig, flavorAndLogLevelResolution) {
  struct Case {
    const char *flavor;
    const char *level;
    AppFlavor expectedFlavor;
    LogLevel expectedLevel;
  } cases[] = {
      {" PROD ", "debug", AppFlavor::prod, LogLevel::info}, {"staging", "debug", AppFlavor::staging, LogLevel::debug},
      {"qa", "warn", AppFlavor::dev, LogLevel::warning},    {"", "warning", AppFlavor::dev, LogLevel::warning},
      {"dev", "loud", AppFlavor::dev, LogLevel::info},      {"prod", " error ", AppFlavor::prod, LogLevel::error},
  };
  for (const Case &c : cases) {
    const AppConfig config =
        AppConfig::fromEnvironment(std::nullopt, configValues(c.flavor, "https://svc.example/api/v1/", c.level));
    EXPECT_EQ(config.flavor, c.expectedFlavor) << c.flavor;
    EXPECT_EQ(config.logLevel, c.expectedLevel) << c.level;
    // HTTP logging depends on the flavor alone; a level of error in dev would not turn it off.
    EXPECT_EQ(config.httpLogging, c.expectedFlavor != AppFlavor::prod);
    EXPECT_EQ(config.apiBaseUrl, QStringLiteral("https://svc.example/api/v1"));
  }
}

// Only one trailing slash is removed, so "v1//" ends as "v1/". An empty URL is replaced by the
// loopback address in dev but rejected in staging and prod, where a blank one counts as missing.
// The invalid rows lack, in turn, an http scheme, a host, and any scheme at all.
TEST(AppConfig, baseUrlRules) {
  struct Case {
    const char *flavor;
    const char *url;
    const char *expected;  // the base URL, or the start of the failure text
    bool accepted;
  } cases[] = {
      {"dev", "", "http://127.0.0.1:18080/api/v1", true},
      {"dev", "http://127.0.0.1:18080/api/v1/", "http://127.0.0.1:18080/api/v1", true},
      {"prod", "https://svc.example/api/v1//", "https://svc.example/api/v1/", true},
      {"prod", "http://svc.example/api/v1", "正式包 API_BASE_URL 必须使用 HTTPS：http://svc.example/api/v1", false},
      {"staging", "http://svc.example/api/v1", "预发布包 API_BASE_URL 必须使用 HTTPS：", false},
      {"staging", "", "未配置 API_BASE_URL，请在构建时通过 -DOVRA_API_BASE_URL=... 注入", false},
      {"prod", "  ", "未配置 API_BASE_URL", false},
      {"dev", "ftp://svc.example/x", "API_BASE_URL 不是有效地址：ftp://svc.example/x", false},
      {"dev", "https:///api/v1", "API_BASE_URL 不是有效地址：", false},
      {"dev", "svc.example/api", "API_BASE_URL 不是有效地址：", false},
  };
  for (const Case &c : cases) {
    const BuildValues values = configValues(c.flavor, c.url);
    if (c.accepted) {
      EXPECT_EQ(AppConfig::fromEnvironment(std::nullopt, values).apiBaseUrl, QString::fromUtf8(c.expected)) << c.url;
    } else {
      // Prefixes are enough because some rows stop at the colon, before the offending URL that the
      // message goes on to quote.
      EXPECT_TRUE(configFailure(values).startsWith(QString::fromUtf8(c.expected))) << c.url;
    }
  }
}

// A build number is appended only if it is a positive integer: "7" gives "1.0.3+7", while "0", "x"
// and "-2" are ignored. Without a name a valid build still yields "build+7", and with neither the
// label is "unknown".
TEST(AppConfig, versionLabelAndClientVersion) {
  struct Case {
    const char *name;
    const char *build;
    const char *expected;
  } cases[] = {
      {"1.0.3", "7", "1.0.3+7"}, {"1.0.3", "0", "1.0.3"}, {" 1.0.3 ", "x", "1.0.3"},
      {"", "7", "build+7"},      {"", "", "unknown"},     {"", "-2", "unknown"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AppConfig::versionLabel(QString::fromUtf8(c.name), QString::fromUtf8(c.build)),
              QString::fromUtf8(c.expected));
  }
  // Precedence of the client version: the explicit argument beats the build's value, the build's
  // value is used when there is no argument, and "unknown" is the result when both are empty.
  // Either source is trimmed.
  EXPECT_EQ(AppConfig::fromEnvironment(QStringLiteral(" 2.0+3 "), configValues("dev", "", "info", "1.0")).clientVersion,
            QStringLiteral("2.0+3"));
  EXPECT_EQ(AppConfig::fromEnvironment(std::nullopt, configValues("dev", "", "info", " 1.0 ")).clientVersion,
            QStringLiteral("1.0"));
  EXPECT_EQ(AppConfig::fromEnvironment(QStringLiteral(""), configValues("dev", "")).clientVersion,
            QStringLiteral("unknown"));

  const AppConfig config = AppConfig::fromEnvironment(QStringLiteral("1.0+1"), configValues("dev", ""));
  // The exact text pins which fields the summary exposes and their order; the web host, for one,
  // is not among them.
  EXPECT_EQ(
      config.summary().dump(),
      R"({"flavor":"dev","apiBaseUrl":"http://127.0.0.1:18080/api/v1","clientVersion":"1.0+1","nativeTorrentEngine":true})");
  // count() compares raw ticks, so changing the unit of the duration type would fail here even if
  // the length of time stayed the same.
  EXPECT_EQ(config.connectTimeout.count(), 15000);
  EXPECT_EQ(config.receiveTimeout.count(), 30000);
}

// The value must be a bare host name, so a scheme, port, path or user part is refused. Dev
// substitutes its default only for an empty host; a malformed one is rejected there too. Accepted
// hosts are trimmed and lower-cased.
TEST(AppConfig, webHostRules) {
  struct Case {
    const char *flavor;
    const char *host;
    const char *expected;  // the host, or the start of the failure text
    bool accepted;
  } cases[] = {
      {"dev", "", "orvane.test", true},
      {"prod", " Web.Svc.Example ", "web.svc.example", true},
      {"prod", "", "未配置 WEB_HOST", false},
      {"staging", "  ", "未配置 WEB_HOST", false},
      {"prod", "https://web.svc.example", "WEB_HOST 不是有效主机名：", false},
      {"prod", "web.svc.example:8443", "WEB_HOST 不是有效主机名：", false},
      {"prod", "web.svc.example/i", "WEB_HOST 不是有效主机名：", false},
      {"dev", "me@web.svc.example", "WEB_HOST 不是有效主机名：", false},
  };
  for (const Case &c : cases) {
    // The URL is valid HTTPS in each row, so a rejection can only come from the host.
    const BuildValues values = configValues(c.flavor, "https://svc.example/api/v1", "info", "", c.host);
    if (c.accepted) {
      EXPECT_EQ(AppConfig::fromEnvironment(std::nullopt, values).webHost, QString::fromUtf8(c.expected)) << c.host;
    } else {
      EXPECT_TRUE(configFailure(values).startsWith(QString::fromUtf8(c.expected))) << c.host;
    }
  }
}

TEST(AppConfig, theBuildItselfMakesAUsableConfiguration) {
  // Passes no BuildValues, so the defaulted ones must satisfy the same flavor, URL and host rules
  // as the tables above.
  EXPECT_NO_THROW((void)AppConfig::fromEnvironment(std::nullopt));
}

}  // namespace
}  // namespace ovra
