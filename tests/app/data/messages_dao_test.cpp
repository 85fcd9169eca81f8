// The message table's statements.
#include "data_test_support.h"

#include "app/data/daos/messages_dao.h"

namespace ovra::db::testing {
namespace {

// Writes message rows through the DAO of a database supplied by the base fixture, then checks what
// its queries return. A typical path builds companions with message(), stores them with
// upsertAll() and reads the ids back with listed(), which keeps the query's order. Counts and read
// marks go through the DAO as well, while raw SQL is used where a stored value or a table
// constraint has to be seen directly. Each DAO call yields a task, so await() has to finish one
// step before the next depends on it.
class MessagesDaoTest : public DatabaseTest {
 protected:
  // One number drives publishedAt, syncedAt and updatedAt, so a caller sets the list position with
  // a single argument. readAt is 3 on every row, while read and route stay unset; later checks
  // rely on both.
  static MessagesCompanion message(const QString &id, const QString &user, const QString &type, qint64 published,
                                   bool pinned = false) {
    MessagesCompanion m;
    m.id = id;
    m.userId = user;
    m.type = type;
    m.title = QStringLiteral("标题");
    m.body = QStringLiteral("正文");
    m.pinned = pinned;
    m.readAt = at(3);
    m.publishedAt = at(published);
    m.syncedAt = at(published);
    m.updatedAt = at(published);
    return m;
  }
  // Ids come back in query order, so callers can compare ordering as well as membership. Leaving
  // out the type passes nullopt, which means no type filter.
  QStringList listed(const QString &user, std::optional<QString> type = std::nullopt) {
    QStringList ids;
    for (const MessageRow &row : await(db_->messagesDao().listForUser(user, type))) ids << row.id;
    return ids;
  }
  MessagesDao &dao() { return db_->messagesDao(); }
};

TEST_F(MessagesDaoTest, ListsPinnedFirstThenNewestAndCapsAtFifty) {
  await(dao().upsertAll({}));
  // The times are chosen to catch a wrong sort: "pin" is the oldest of the u1 rows at 5 yet must
  // lead, then 30 comes before 10. "theirs" is newer than all of them at 40, so a lost user filter
  // would show up in the list.
  std::vector<MessagesCompanion> page{message("old", "u1", "system", 10), message("new", "u1", "growth", 30),
                                      message("pin", "u1", "system", 5, true), message("theirs", "u2", "system", 40)};
  await(dao().upsertAll(page));
  EXPECT_EQ(listed(QStringLiteral("u1")), (QStringList{"pin", "new", "old"}));
  EXPECT_EQ(listed(QStringLiteral("u1"), QStringLiteral("system")), (QStringList{"pin", "old"}));
  // This optional holds a value, a null string, and must still act as no filter. Comparing the
  // column with it literally would match none of these rows.
  EXPECT_EQ(listed(QStringLiteral("u1"), QString()), (QStringList{"pin", "new", "old"}));

  std::vector<MessagesCompanion> many;
  // Times run from 0 to 59, so a cap of 50 that keeps the newest leaves m59 down to m10. Checking
  // the front as well as the size rules out a limit applied to the oldest rows.
  for (int i = 0; i < 60; ++i) many.push_back(message(QStringLiteral("m%1").arg(i), "u3", "system", i));
  await(dao().upsertAll(many));
  const QStringList capped = listed(QStringLiteral("u3"));
  EXPECT_EQ(capped.size(), 50);
  EXPECT_EQ(capped.front(), QStringLiteral("m59"));
}

TEST_F(MessagesDaoTest, DeleteNotInKeepsListedIdsOfThatUserAndType) {
  struct Case {
    const char *what;
    std::optional<QString> type;
    QStringList keep;
    QStringList left;
  };
  // Of the u1 rows, "a" and "c" are system and "b" is growth. With type growth and an empty keep
  // list only "b" goes, leaving "a" and "c"; with no type and the same empty list all three go.
  const std::vector<Case> cases{
      {"listed ids stay", std::nullopt, {"a"}, {"a"}},
      {"type limits the deletion", QStringLiteral("growth"), {}, {"a", "c"}},
      {"empty type means every type", QString(), {"c"}, {"c"}},
      {"empty list removes all", std::nullopt, {}, {}},
  };
  for (const Case &c : cases) {
    // The cases share one database, so the table is emptied before the same four rows are written
    // again.
    await(jobTask(*db_, [](Connection &conn) { conn.execute(QStringLiteral("DELETE FROM messages")); }));
    await(dao().upsertAll({message("a", "u1", "system", 1), message("b", "u1", "growth", 2),
                           message("c", "u1", "system", 3), message("x", "u2", "growth", 4)}));
    await(dao().deleteNotIn(QStringLiteral("u1"), c.type, c.keep));
    QStringList left = listed(QStringLiteral("u1"));
    // The query returns newest first, which puts "c" before "a"; sorting makes the result
    // comparable with the alphabetical lists in the cases.
    left.sort();
    EXPECT_EQ(left, c.left) << c.what;
    // "x" is a growth row that no keep list names, so only the user condition of the deletion can
    // save it.
    EXPECT_EQ(listed(QStringLiteral("u2")), QStringList{"x"}) << c.what;
  }
}

TEST_F(MessagesDaoTest, ReadMarksCountAndChecks) {
  await(dao().upsertAll(
      {message("a", "u1", "system", 1), message("b", "u1", "system", 2), message("c", "u2", "system", 3)}));
  EXPECT_EQ(await(dao().countUnread(QStringLiteral("u1"))), 2);
  await(dao().markRead(QStringLiteral("a"), at(50)));
  EXPECT_EQ(await(dao().countUnread(QStringLiteral("u1"))), 1);
  // "a" already carried a read time of 3, and marking it read at 50 keeps that time while setting
  // the flag and moving updated_at, hence 1,3,50.
  EXPECT_EQ(
      raw()->scalar(QStringLiteral("SELECT read || ',' || read_at || ',' || updated_at FROM messages WHERE id = 'a'")),
      QStringLiteral("1,3,50"));
  await(dao().markAllRead(QStringLiteral("u1"), at(60)));
  EXPECT_EQ(await(dao().countUnread(QStringLiteral("u1"))), 0);
  EXPECT_EQ(await(dao().countUnread(QStringLiteral("u2"))), 1);
  EXPECT_EQ(await(dao().countUnread(QStringLiteral("nobody"))), 0);

  // SQLite evaluates a check constraint only for rows a statement touches; the three rows stored
  // above make this update reach it.
  EXPECT_FALSE(awaitFailure(jobTask(*db_, [](Connection &c) {
                 c.execute(QStringLiteral("UPDATE messages SET read = 2"));
               })).isEmpty());
  MessagesCompanion noBody = message("d", "u1", "system", 1);
  // Both fields are cleared, but the expected message names body; the row "e" below shows that a
  // missing route is accepted.
  noBody.body = {};
  noBody.route = {};
  EXPECT_TRUE(awaitFailure(dao().upsertAll({noBody})).contains(QStringLiteral("\u2022 body: This value was required")));
  MessagesCompanion optionalOnly = message("e", "u1", "system", 1);
  optionalOnly.readAt = {};
  optionalOnly.syncedAt = {};
  await(dao().upsertAll({optionalOnly}));
  const auto rows = await(dao().listForUser(QStringLiteral("u1"), std::nullopt));
  const auto e =
      std::find_if(rows.begin(), rows.end(), [](const MessageRow &r) { return r.id == QStringLiteral("e"); });
  // Stops the test before the iterator is dereferenced if the row was not listed.
  ASSERT_NE(e, rows.end());
  EXPECT_FALSE(e->route.has_value());
  EXPECT_FALSE(e->syncedAt.has_value());
  EXPECT_FALSE(e->read);
}

}  // namespace
}  // namespace ovra::db::testing
