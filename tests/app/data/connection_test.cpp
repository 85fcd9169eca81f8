// The connection's behaviour as the app sees it: bound values, transactions that join and roll back
// as a whole, and watched queries that follow committed writes.
#include "data_test_support.h"

#include "app/data/daos/local_settings_dao.h"

namespace ovra::db::testing {
namespace {

class ConnectionTest : public DatabaseTest {
 protected:
  static void putSetting(Connection &c, const QString &key, const QString &value) {
    c.execute(QStringLiteral("INSERT INTO local_settings (key, value, updated_at) VALUES (?, ?, 0)"), {key, value});
  }
  QStringList keys() {
    return await(jobTask(*db_, [](Connection &c) {
      QStringList out;
      for (const auto &r : c.selectRows<LocalSettingRow>(QStringLiteral("SELECT * FROM local_settings ORDER BY key")))
        out << r.key;
      return out;
    }));
  }
};

TEST_F(ConnectionTest, ValuesAreBoundNeverSpliced) {
  const QString hostile = QStringLiteral("x'); DROP TABLE tasks; --");
  await(
      jobTask(*db_, [hostile](Connection &c) { putSetting(c, hostile, QStringLiteral("\"quoted\" 'text' \u4e2d")); }));
  const auto map = await(db_->localSettingsDao().readAll());
  EXPECT_EQ(map.value(hostile), QStringLiteral("\"quoted\" 'text' \u4e2d"));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'tasks'")),
            QStringLiteral("1"));
}

TEST_F(ConnectionTest, FailedStatementSurfacesAsDatabaseError) {
  try {
    await(jobTask(*db_, [](Connection &c) { c.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)")); }));
    FAIL();
  } catch (const DatabaseError &e) {
    EXPECT_EQ(e.wireCode(), QStringLiteral("DATABASE_FAILURE"));
    EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_table")));
  }
}

// Rows handed over as SQLite steps to them: a caller that stops by throwing leaves the cached statement
// ready for its next run, which starts again from the first row.
TEST_F(ConnectionTest, RowsHandedOverOneByOneLeaveTheStatementReadyWhateverTheCallerThrows) {
  const QStringList seen = await(jobTask(*db_, [](Connection &c) {
    for (const char *key : {"a", "b", "c"}) putSetting(c, QString::fromLatin1(key), QStringLiteral("v"));
    const QString sql = QStringLiteral("SELECT key FROM local_settings WHERE value = ? ORDER BY key");
    try {
      c.selectEach(sql, {QStringLiteral("v")}, [](ResultRow &) { throw std::runtime_error("enough"); });
    } catch (const std::runtime_error &) {
    }
    QStringList keys;
    c.selectEach(sql, {QStringLiteral("v")}, [&keys](ResultRow &row) { keys << readText(row.at(0)); });
    return keys;
  }));
  EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
}

TEST_F(ConnectionTest, TransactionsJoinAndRollBackAsAWhole) {
  struct Case {
    const char *what;
    std::function<void(Connection &)> body;
    QStringList expectedKeys;
  };
  const std::vector<Case> cases{
      {"nested commit keeps both",
       [](Connection &c) {
         c.transaction([](Connection &tx) {
           putSetting(tx, "a", "1");
           tx.transaction([](Connection &inner) { putSetting(inner, "b", "2"); });
         });
       },
       {"a", "b"}},
      {"failure in a joined call undoes the outer writes",
       [](Connection &c) {
         c.transaction([](Connection &tx) {
           putSetting(tx, "a", "1");
           tx.transaction([](Connection &inner) {
             putSetting(inner, "b", "2");
             putSetting(inner, "a", "dup");  // primary key clash
           });
         });
       },
       {}},
      {"a swallowed inner failure still rolls back",
       [](Connection &c) {
         c.transaction([](Connection &tx) {
           putSetting(tx, "a", "1");
           try {
             tx.transaction([](Connection &inner) { putSetting(inner, "a", "dup"); });
           } catch (const DatabaseError &) {
           }
         });
       },
       {}},
  };
  for (const Case &test : cases) {
    await(jobTask(*db_, [](Connection &c) { c.execute(QStringLiteral("DELETE FROM local_settings")); }));
    auto body = test.body;
    try {
      await(jobTask(*db_, [body](Connection &c) { body(c); }));
    } catch (const DatabaseError &) {
    }
    EXPECT_EQ(keys(), test.expectedKeys) << test.what;
    // The connection is usable afterwards, outside any transaction.
    EXPECT_FALSE(await(jobTask(*db_, [](Connection &c) { return c.inTransaction(); }))) << test.what;
  }
}

TEST_F(ConnectionTest, WatchedQueryFollowsCommittedWritesOnly) {
  auto &dao = db_->localSettingsDao();
  std::unique_ptr<WatchedQuery<SettingsMap>> watch(dao.watchAll());
  int emissions = 0;
  QObject::connect(watch.get(), &QueryWatch::changed, [&] { ++emissions; });
  ASSERT_TRUE(spinUntil([&] { return emissions == 1; }));
  EXPECT_TRUE(watch->current().isEmpty());
  EXPECT_TRUE(watch->tables().contains(QStringLiteral("local_settings")));

  await(dao.upsert(QStringLiteral("a"), QStringLiteral("1"), at(10)));
  ASSERT_TRUE(spinUntil([&] { return emissions == 2; }));
  EXPECT_EQ(watch->current().value(QStringLiteral("a")), QStringLiteral("1"));

  // Another table, a rolled-back write and a delete of nothing wake nobody.
  await(jobTask(*db_, [](Connection &c) {
    c.execute(QStringLiteral("INSERT INTO configs (id, updated_at) VALUES ('client', 0)"));
    try {
      c.transaction([](Connection &tx) {
        putSetting(tx, "b", "2");
        throw std::runtime_error("abandon");
      });
    } catch (const std::runtime_error &) {
    }
  }));
  EXPECT_EQ(await(dao.deleteKey(QStringLiteral("missing"))), 0);
  await(dao.deleteKey(QStringLiteral("a")));
  ASSERT_TRUE(spinUntil([&] { return emissions >= 3; }));
  EXPECT_EQ(emissions, 3);
  EXPECT_TRUE(watch->current().isEmpty());
}

// A loop of single-row writes, each awaited (the way a service walks a list), is answered by a few runs of
// the query rather than one run per commit; the last result still shows the last write.
TEST_F(ConnectionTest, WatchedQueryCoalescesABurstOfCommits) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<WatchedQuery<qint64>> watch(db_->watch<qint64>([runs](Connection &c) {
    ++*runs;
    return readInteger(c.select(QStringLiteral("SELECT count(*) FROM local_settings")).front().at(0));
  }));
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  // A burst: every write is queued before the first one is awaited, as a sync or a recovery writes.
  constexpr int kWrites = 300;
  std::vector<QCoro::Task<void>> writes;
  for (int i = 0; i < kWrites; ++i) {
    const QString key = QString::number(i);
    writes.push_back(jobTask(*db_, [key](Connection &c) { putSetting(c, key, key); }));
  }
  for (auto &write : writes) await(std::move(write));
  ASSERT_TRUE(spinUntil([&] { return watch->current() == kWrites; }));
  EXPECT_LT(runs->load(), kWrites / 3);
}

TEST_F(ConnectionTest, CascadedDeletesWakeWatchersOfTheChildTable) {
  std::unique_ptr<WatchedQuery<qint64>> watch(db_->watch<qint64>([](Connection &c) {
    return readInteger(c.select(QStringLiteral("SELECT count(*) FROM devices")).front().at(0));
  }));
  await(jobTask(*db_, [](Connection &c) {
    c.execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at) VALUES ('u', 0, 0)"));
    c.execute(QStringLiteral("INSERT INTO devices (id, user_id, platform, created_at) VALUES ('d', 'u', 'linux', 0)"));
  }));
  ASSERT_TRUE(spinUntil([&] { return watch->current() == 1; }));
  await(jobTask(*db_, [](Connection &c) { c.execute(QStringLiteral("DELETE FROM users WHERE id = 'u'")); }));
  EXPECT_TRUE(spinUntil([&] { return watch->current() == 0; }));
}

}  // namespace
}  // namespace ovra::db::testing
