// Local settings and the configuration cache: the two device-wide key/value tables.
#include "data_test_support.h"

#include "app/data/daos/configs_dao.h"
#include "app/data/daos/local_settings_dao.h"

namespace ovra::db::testing {
namespace {

using SettingsDaoTest = DatabaseTest;

// The key identifies a setting: a second write replaces value and time in place, so three writes
// to two keys leave two rows.
TEST_F(SettingsDaoTest, WriteReadAndDeleteKeys) {
  auto &dao = db_->localSettingsDao();
  EXPECT_TRUE(await(dao.readAll()).isEmpty());
  await(dao.upsert(QStringLiteral("download.maxConcurrentTasks"), QStringLiteral("3"), at(100)));
  await(dao.upsert(QStringLiteral("download.maxConcurrentTasks"), QStringLiteral("5"), at(200)));
  await(dao.upsert(QStringLiteral("legal.consent"), QStringLiteral("2026-10-31.3"), at(150)));
  const SettingsMap map = await(dao.readAll());
  EXPECT_EQ(map.size(), 2);
  EXPECT_EQ(map.value(QStringLiteral("download.maxConcurrentTasks")), QStringLiteral("5"));
  // The time is read from the table because readAll returns only keys and values; 200 is the time
  // of the second write.
  EXPECT_EQ(
      raw()->scalar(QStringLiteral("SELECT updated_at FROM local_settings WHERE key = 'download.maxConcurrentTasks'")),
      QStringLiteral("200"));

  // The result is the number of rows deleted, so an unknown key gives 0 and is not an error.
  EXPECT_EQ(await(dao.deleteKey(QStringLiteral("missing"))), 0);
  EXPECT_EQ(await(dao.deleteKey(QStringLiteral("legal.consent"))), 1);
  EXPECT_EQ(await(dao.readAll()).keys(), QStringList{QStringLiteral("download.maxConcurrentTasks")});
}

TEST_F(SettingsDaoTest, IncompleteValueSetIsRefusedAndWritesNothing) {
  // This passes the value set itself instead of the three arguments used above, which makes it
  // possible to leave the update time out.
  LocalSettingsCompanion values;
  values.key = QStringLiteral("k");
  values.value = QStringLiteral("v");
  const QString message = awaitFailure(db_->localSettingsDao().upsert(values));
  EXPECT_TRUE(message.contains(QStringLiteral("\u2022 updatedAt: This value was required, but isn't present")));
  EXPECT_TRUE(await(db_->localSettingsDao().readAll()).isEmpty());
}

using ConfigsDaoTest = DatabaseTest;

// The client configuration is a single row under a fixed id, so writing version 3 replaces version
// 2 and no history builds up.
TEST_F(ConfigsDaoTest, CacheHoldsOneClientRow) {
  auto &dao = db_->configsDao();
  EXPECT_FALSE(await(dao.readClientConfig()).has_value());
  await(dao.writeClientConfig(ConfigsCompanion::forClient(2, QStringLiteral(R"({"schemaVersion":2})"), at(10))));
  await(dao.writeClientConfig(ConfigsCompanion::forClient(3, QStringLiteral(R"({"schemaVersion":3})"), at(20))));
  const auto row = await(dao.readClientConfig());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->version, 3);
  EXPECT_EQ(row->payloadJson, QStringLiteral(R"({"schemaVersion":3})"));
  EXPECT_EQ(row->updatedAt, at(20));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT count(*) FROM configs")), QStringLiteral("1"));

  // Only id and updated_at: the defaults fill the rest.
  ConfigsCompanion minimal;
  // It has to be this id, since it is the one that readClientConfig looks for.
  minimal.id = QStringLiteral("client");
  minimal.updatedAt = at(30);
  // The stored row is deleted first, in the same job, so version and payload have to come from the
  // column defaults and cannot be left over from version 3. The value set is captured by copy for
  // the job.
  await(jobTask(*db_, [table = &db_->configs(), minimal](Connection &c) {
    c.execute(QStringLiteral("DELETE FROM configs"));
    c.insert(*table, minimal);
  }));
  const auto fresh = await(dao.readClientConfig());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->version, 0);
  EXPECT_EQ(fresh->payloadJson, QStringLiteral("{}"));
}

}  // namespace
}  // namespace ovra::db::testing
