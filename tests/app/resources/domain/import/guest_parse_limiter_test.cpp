// The guest parse limiter: cooldown, daily limit, a new day and damaged counters.
#include "app/resources/resources_test_fixture.h"

#include "app/core/config/config_cache_store.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/data/settings_repository.h"
#include "app/resources/domain/import/guest_parse_limiter.h"

namespace ovra::restest {
namespace {

class GuestParseLimiterTest : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    configRepository = std::make_unique<ConfigRepository>(ConfigApi(*client), configCache, clock);
    config = std::make_unique<ConfigService>(*configRepository);
    settings = std::make_unique<SettingsRepository>(db->localSettingsDao(), clock);
    limiter = std::make_unique<GuestParseLimiter>(*settings, *config, clock);
  }
  void setConfig(nlohmann::json values) { config->apply(RemoteConfig::fromResponse({{"values", values}}, clock)); }
  QString check() {
    const GuestParseDecision decision = awaitTask(limiter->check());
    return decision.allowed() ? QStringLiteral("allowed") : decision.message;
  }
  void storeCounters(const QString &text) {
    awaitTask(settings->write(QString::fromLatin1(GuestParseLimiter::kCountersKey), text));
  }
  GuestParseCounters counters() { return awaitTask(limiter->readCounters()); }

  MemoryConfigCacheStore configCache;
  std::unique_ptr<ConfigRepository> configRepository;
  std::unique_ptr<ConfigService> config;
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<GuestParseLimiter> limiter;
};

TEST_F(GuestParseLimiterTest, CooldownCountsFromTheLastAllowedAttempt) {
  EXPECT_EQ(counters(), GuestParseCounters{});
  EXPECT_EQ(check(), QStringLiteral("allowed"));
  const GuestParseCounters afterCheck = counters();
  EXPECT_EQ(afterCheck.lastAttemptAt, clock.nowLocal());
  EXPECT_EQ(afterCheck.count, 0);  // an attempt is not a success

  clock.advance(std::chrono::milliseconds(3500));
  EXPECT_EQ(check(), QStringLiteral("解析过于频繁，请 7 秒后再试"));
  EXPECT_EQ(counters(), afterCheck);  // a rejection writes nothing
  clock.advance(std::chrono::milliseconds(6500));
  EXPECT_EQ(check(), QStringLiteral("allowed"));

  awaitTask(limiter->recordSuccess());
  const GuestParseCounters done = counters();
  EXPECT_EQ(done.day, QStringLiteral("2026-12-14"));
  EXPECT_EQ(done.count, 1);
  const QString stored = awaitTask(settings->readAll()).value().value(QStringLiteral("guest.parse.counters"));
  EXPECT_EQ(nlohmann::json::parse(stored.toStdString()),
            nlohmann::json::parse(R"({"day":"2026-12-14","count":1,"lastAttemptAt":"2026-12-14T04:00:10.000Z"})"));
}

TEST_F(GuestParseLimiterTest, DailyLimitHoldsForTheLocalDayOnly) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(check(), QStringLiteral("allowed"));
    awaitTask(limiter->recordSuccess());
    clock.advance(std::chrono::seconds(11));
  }
  EXPECT_EQ(check(), QStringLiteral("今天的游客解析次数已用完（每天 5 次），登录后不限次数"));
  clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1), Qt::LocalTime));
  EXPECT_EQ(check(), QStringLiteral("allowed"));
  awaitTask(limiter->recordSuccess());
  EXPECT_EQ(counters().count, 1);
  EXPECT_EQ(counters().day, QStringLiteral("2026-12-15"));

  // A limit of 0 still lets the first import of a day through; the stored day is older then.
  setConfig({{"guest.parse.dailyLimit", 0}, {"guest.parse.cooldownSeconds", "not a number"}});
  EXPECT_EQ(limiter->cooldownSeconds(), 10);
  clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::LocalTime));
  EXPECT_EQ(check(), QStringLiteral("allowed"));
  awaitTask(limiter->recordSuccess());
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(check(), QStringLiteral("今天的游客解析次数已用完（每天 0 次），登录后不限次数"));
}

TEST_F(GuestParseLimiterTest, StoredTimesAreInstantsAndDamagedCountersReadAsNone) {
  // Written three seconds ago as UTC ("Z"): read as local wall-clock time it would lie eight hours back
  // here and let the guest through at once.
  const QString threeSecondsAgo = clock.nowUtc().addSecs(-3).toString(Qt::ISODateWithMs);
  storeCounters(QStringLiteral(R"({"day":null,"count":0,"lastAttemptAt":"%1"})").arg(threeSecondsAgo));
  EXPECT_EQ(check(), QStringLiteral("解析过于频繁，请 8 秒后再试"));

  // A time in the future (the clock was turned back) holds until it has passed by the cooldown.
  storeCounters(QStringLiteral(R"({"day":null,"count":0,"lastAttemptAt":"%1"})")
                    .arg(clock.nowUtc().addSecs(60).toString(Qt::ISODate)));
  EXPECT_EQ(check(), QStringLiteral("解析过于频繁，请 71 秒后再试"));

  for (const char *damaged : {"not json", R"({"count":"3"})", R"({"day":7})", R"({"lastAttemptAt":12})"}) {
    sink->clear();
    storeCounters(QString::fromUtf8(damaged));
    EXPECT_EQ(counters(), GuestParseCounters{}) << damaged;
    EXPECT_TRUE(sink->contains(QStringLiteral("guest parse counters read failed"))) << damaged;
  }
  storeCounters(QStringLiteral("[1, 2]"));  // JSON, but not an object: empty without a warning
  sink->clear();
  EXPECT_EQ(check(), QStringLiteral("allowed"));
  EXPECT_FALSE(sink->contains(QStringLiteral("guest parse counters read failed")));
  storeCounters(QStringLiteral(R"({"day":"2026-12-14","count":4.9,"lastAttemptAt":""})"));
  EXPECT_EQ(counters().count, 4);
  EXPECT_FALSE(counters().lastAttemptAt.has_value());
}

}  // namespace
}  // namespace ovra::restest
