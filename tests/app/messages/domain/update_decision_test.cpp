// The update decision, the prompt memory and the manual check.

#include "update_fixture.h"

#include "app/core/format.h"

namespace ovra::update_test {
namespace {

// Fields not set here keep the defaults of AppUpdateInfo, and enabled is true unless a row passes
// false, so a row states just the values its rule depends on.
AppUpdateInfo infoOf(int latest, int minSupported, const QString &url, bool enabled = true) {
  AppUpdateInfo info;
  info.enabled = enabled;
  info.latestBuild = latest;
  info.minSupportedBuild = minSupported;
  info.downloadUrl = url;
  return info;
}

// Rows that match several rules at once pin the order. Build 500 with minimum 500 is disabled when
// the switch is off, so the switch beats the build numbers. Minimum 200 without an https address
// is upToDate with a text, not forced, so the address counts before the minimum. Equality is
// enough for the minimum: 120 installed against 121 is forced, against 120 it is optional.
TEST(UpdateDecisionTest, FollowsTheRulesInOrderForBuild120) {
  const QString https = QStringLiteral("https://dl.example.test/ovra.apk");
  struct Case {
    const char *name;
    int installed;
    AppUpdateInfo info;
    AppUpdateStatus status;
    // nullopt means the decision carries no text; the optionals are compared as a whole, so an
    // empty string would not match it.
    std::optional<QString> message;
  };
  const std::vector<Case> cases = {
      {"optional", 120, infoOf(121, 0, https), AppUpdateStatus::optional, std::nullopt},
      {"below the minimum is forced", 120, infoOf(121, 121, https), AppUpdateStatus::forced, std::nullopt},
      {"at the minimum is optional", 120, infoOf(121, 120, https), AppUpdateStatus::optional, std::nullopt},
      {"same build", 120, infoOf(120, 0, https), AppUpdateStatus::upToDate, std::nullopt},
      {"nothing announced", 120, infoOf(0, 0, https), AppUpdateStatus::upToDate, std::nullopt},
      {"blank address", 120, infoOf(121, 0, QStringLiteral("   ")), AppUpdateStatus::upToDate,
       QStringLiteral("后台还没有配置安装包下载地址")},
      {"forced-looking without address", 120, infoOf(121, 200, QString()), AppUpdateStatus::upToDate,
       QStringLiteral("后台还没有配置安装包下载地址")},
      {"plain http is no address", 120, infoOf(121, 200, QStringLiteral("http://dl.example.test/ovra.apk")),
       AppUpdateStatus::upToDate, QStringLiteral("后台还没有配置安装包下载地址")},
      {"switched off", 120, infoOf(500, 500, https, false), AppUpdateStatus::disabled,
       QStringLiteral("后台已关闭更新检查")},
      {"unknown installed build", 0, infoOf(121, 0, https), AppUpdateStatus::upToDate,
       QStringLiteral("读不到本机版本信息")},
  };
  for (const Case &c : cases) {
    // EXPECT lets the loop go on after a mismatch, so the trace has to name the row that failed.
    SCOPED_TRACE(c.name);
    const AppUpdateDecision decision = decideAppUpdate(AppVersionInfo{QStringLiteral("1.4.0"), c.installed}, c.info);
    EXPECT_EQ(decision.status, c.status);
    EXPECT_EQ(decision.message, c.message);
    EXPECT_EQ(decision.installed.buildNumber, c.installed);
  }
}

// The label splits at the plus sign and each half is judged alone. "1.4.0+12a" keeps its name but
// gets build 0, as 12a is no number, while "build+7" yields no name and keeps build 7. Build 0 is
// what the decision test above treats as an unknown installed build.
TEST(UpdateDecisionTest, ReadsTheInstalledVersionFromTheBuildValues) {
  struct Case {
    const char *label;
    QString name;
    int build;
  };
  for (const Case &c : std::vector<Case>{{"1.4.0+120", "1.4.0", 120},
                                         {"1.4.0", "1.4.0", 0},
                                         {"1.4.0+12a", "1.4.0", 0},
                                         {"build+7", "", 7},
                                         {"unknown", "", 0}}) {
    const AppVersionInfo version = readInstalledVersion(QString::fromLatin1(c.label));
    EXPECT_EQ(version.versionName, c.name) << c.label;
    EXPECT_EQ(version.buildNumber, c.build) << c.label;
  }
  EXPECT_EQ(versionInfoText({QStringLiteral("1.4.0"), 120}), "1.4.0 (120)");
  EXPECT_EQ(versionInfoText({QString(), 7}), "build 7");
  AppUpdateInfo latest;
  // Without an announced build the name falls back to "latest". The run tests look for
  // ovra-121.apk on disk, so a change to this pattern breaks them too.
  EXPECT_EQ(packageFileName(latest), "ovra-latest.apk");
  latest.latestBuild = 121;
  EXPECT_EQ(packageFileName(latest), "ovra-121.apk");
}

TEST_F(UpdateFixture, PromptsAnOptionalBuildOncePerLocalDayAndAForcedOneAlways) {
  AppUpdateService &updater = build(true);
  announce({{"app.update.latestBuild", 121}, {"app.update.downloadUrl", packageUrl().toStdString()}});
  const AppUpdateDecision optional = testing::awaitTask(updater.decide());
  // The ASSERT inside announce() ends just that helper when the refresh fails, so the status is
  // asserted here before the prompt steps build on it.
  ASSERT_EQ(optional.status, AppUpdateStatus::optional);

  // Asking and remembering are separate calls. Nothing is stored yet, so the first answer is yes;
  // the build and day written by rememberPrompt() turn the second one to no.
  EXPECT_TRUE(testing::awaitTask(updater.shouldPrompt(optional)));
  testing::awaitTask(updater.rememberPrompt(optional));
  const db::SettingsMap stored = testing::awaitTask(settingsRepository->readAll()).value();
  EXPECT_EQ(stored.value("app.update.promptedBuild"), "121");
  // The day is taken from the clock's local time, so the prompt returns at local midnight and not
  // 24 hours after the last one.
  EXPECT_EQ(stored.value("app.update.promptedDay"), Format::date(clock.nowLocal()));
  EXPECT_FALSE(testing::awaitTask(updater.shouldPrompt(optional)));

  // The next local day prompts again.
  clock.advance(std::chrono::hours(24));
  EXPECT_TRUE(testing::awaitTask(updater.shouldPrompt(optional)));
  testing::awaitTask(updater.rememberPrompt(optional));
  EXPECT_FALSE(testing::awaitTask(updater.shouldPrompt(optional)));

  // Another build the same day prompts; so does a stored build that is not a number.
  AppUpdateDecision next = optional;
  // The memory still holds 121 with today's date, so the differing build alone brings the prompt
  // back.
  next.info.latestBuild = 122;
  EXPECT_TRUE(testing::awaitTask(updater.shouldPrompt(next)));
  // Overwrites the build and leaves today's date in place, so the yes below comes from the
  // unusable build and not from a new day.
  ASSERT_TRUE(testing::awaitTask(settingsRepository->write("app.update.promptedBuild", "abc")).isSuccess());
  EXPECT_TRUE(testing::awaitTask(updater.shouldPrompt(optional)));

  AppUpdateDecision forced = optional;
  forced.status = AppUpdateStatus::forced;
  // Remembering the forced decision first shows that the once-a-day rule does not silence it.
  testing::awaitTask(updater.rememberPrompt(forced));
  EXPECT_TRUE(testing::awaitTask(updater.shouldPrompt(forced)));
  AppUpdateDecision upToDate = optional;
  upToDate.status = AppUpdateStatus::upToDate;
  EXPECT_FALSE(testing::awaitTask(updater.shouldPrompt(upToDate)));
}

TEST_F(UpdateFixture, WithoutInAppUpdateNothingPromptsAndTheCheckSaysUnsupported) {
  AppUpdateService &updater = build(false);
  // Installed build 120 is below the minimum of 200 and the address is https, so with support
  // switched on this would be forced. The disabled status can therefore come just from the missing
  // support.
  announce({{"app.update.latestBuild", 121},
            {"app.update.minSupportedBuild", 200},
            {"app.update.downloadUrl", packageUrl().toStdString()}});
  const AppUpdateDecision decision = testing::awaitTask(updater.decide());
  EXPECT_EQ(decision.status, AppUpdateStatus::disabled);
  EXPECT_EQ(decision.message, QStringLiteral("当前平台请从官网下载最新安装包"));
  EXPECT_FALSE(testing::awaitTask(updater.shouldPrompt(decision)));

  // The steps above already asked for the configuration, so the check is measured against a count
  // taken now and not against zero.
  const qsizetype configRequests = service.received("/config").size();
  const AppUpdateCheckResult check = testing::awaitTask(updater.checkManually());
  EXPECT_EQ(check.status, AppUpdateCheckStatus::unsupported);
  EXPECT_EQ(check.message, QStringLiteral("当前平台暂不支持应用内更新，请从官网下载最新安装包。"));
  EXPECT_EQ(service.received("/config").size(), configRequests);

  testing::awaitTask(updater.runUpdate());
  EXPECT_EQ(updater.progress().phase, AppUpdatePhase::failed);
  EXPECT_EQ(updater.progress().message, QStringLiteral("当前平台暂不支持应用内更新，请从官网下载最新安装包。"));
  EXPECT_TRUE(packages.received().isEmpty());
  // An empty table shows that deciding, asking, checking and the refused run store no setting.
  EXPECT_TRUE(testing::awaitTask(settingsRepository->readAll()).value().isEmpty());
}

TEST_F(UpdateFixture, ManualCheckReadsTheRefreshedConfiguration) {
  AppUpdateService &updater = build(true);
  struct Case {
    const char *name;
    nlohmann::json values;
    AppUpdateCheckStatus status;
    std::optional<QString> message;
  };
  const std::vector<Case> cases = {
      {"newer build",
       {{"app.update.latestBuild", 121}, {"app.update.downloadUrl", packageUrl().toStdString()}},
       AppUpdateCheckStatus::hasUpdate,
       std::nullopt},
      {"same build", {{"app.update.latestBuild", 120}}, AppUpdateCheckStatus::upToDate, QStringLiteral("已是最新版本")},
      {"no address",
       {{"app.update.latestBuild", 121}, {"app.update.downloadUrl", "  "}},
       AppUpdateCheckStatus::upToDate,
       QStringLiteral("已是最新版本（后台还没有配置安装包下载地址）")},
      {"switched off",
       {{"app.update.enabled", false}, {"app.update.latestBuild", 121}},
       AppUpdateCheckStatus::upToDate,
       QStringLiteral("已是最新版本（后台已关闭更新检查）")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The values are set here without announce(), which would refresh the configuration itself and
    // hide whether checkManually() does. The whole object is replaced, so no address from an
    // earlier row carries over.
    service.state().configValues = c.values;
    service.state().configVersion += 1;
    const AppUpdateCheckResult result = testing::awaitTask(updater.checkManually());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
  }

  service.script("GET", "/config", testing::FakeReply::json(503, {{"message", "down"}}), -1);
  const AppUpdateCheckResult offline = testing::awaitTask(updater.checkManually());
  // Earlier rows were answered from good configurations, yet a failed refresh reports failed
  // instead of judging by the last one. The text is the app's own, not the "down" of the reply.
  EXPECT_EQ(offline.status, AppUpdateCheckStatus::failed);
  EXPECT_EQ(offline.message, QStringLiteral("检查更新失败：网络不可用，请稍后重试"));
}

}  // namespace
}  // namespace ovra::update_test
