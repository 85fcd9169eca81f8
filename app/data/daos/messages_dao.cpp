/*
 * Caches messages and their read state. upsertAll followed by deleteNotIn makes a user's rows
 * match a list: the first writes its entries, the second removes the rows it does not name.
 * listForUser and countUnread read the result, and the two mark calls set the read flag locally.
 */
#include "app/data/daos/messages_dao.h"

namespace ovra::db {

QCoro::Task<void> MessagesDao::upsertAll(std::vector<MessagesCompanion> messages) {
  const MessagesTable *table = &this->messages();
  auto job = [table, messages](Connection &c) {
    if (messages.empty()) return;  // no transaction for nothing
    c.transaction([&](Connection &tx) {
      for (const MessagesCompanion &m : messages) tx.insert(*table, m, InsertMode::UpsertOnPrimaryKey);
    });
  };
  return db().run(job);
}

QCoro::Task<void> MessagesDao::deleteNotIn(QString userId, std::optional<QString> type, QStringList ids) {
  // Text and values must grow in step, since marks are bound by position: user, then type, then
  // ids. With a type and two ids there are four marks and four values.
  QString sql = QStringLiteral("DELETE FROM \"messages\" WHERE \"user_id\" = ?");
  SqlParams params{userId};
  // An empty type counts as no type, so the delete then covers the user's messages of all types.
  if (type && !type->isEmpty()) {
    sql += QStringLiteral(" AND \"type\" = ?");
    params.emplace_back(*type);
  }
  if (!ids.isEmpty()) {
    sql += QStringLiteral(" AND \"id\" NOT IN (") + placeholders(ids.size()) + QLatin1Char(')');
    const SqlParams idParams = textParams(ids);
    params.insert(params.end(), idParams.begin(), idParams.end());
  }
  auto job = [sql, params](Connection &c) { c.execute(sql, params); };
  return db().run(job);
}

QCoro::Task<std::vector<MessageRow>> MessagesDao::listForUser(QString userId, std::optional<QString> type) {
  QString sql = QStringLiteral("SELECT * FROM \"messages\" WHERE \"user_id\" = ?");
  SqlParams params{userId};
  if (type && !type->isEmpty()) {
    sql += QStringLiteral(" AND \"type\" = ?");
    params.emplace_back(*type);
  }
  // The limit applies after sorting, so pinned rows are kept first: 3 pinned and 60 others return
  // the 3 and the newest 47.
  sql += QStringLiteral(" ORDER BY \"pinned\" DESC, \"published_at\" DESC LIMIT 50");
  auto job = [sql, params](Connection &c) { return c.selectRows<MessageRow>(sql, params); };
  return db().run(job);
}

QCoro::Task<qint64> MessagesDao::countUnread(QString userId) {
  auto job = [userId](Connection &c) -> qint64 {
    // Counts over all types and without the limit of listForUser, so the number can be higher than
    // the unread rows listed there.
    const ResultRows rows = c.select(
        QStringLiteral("SELECT COUNT(\"id\") FROM \"messages\" WHERE \"user_id\" = ? AND \"read\" = 0"), {userId});
    return rows.empty() ? 0 : readInteger(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<void> MessagesDao::markRead(QString id, QDateTime time) {
  auto job = [id, time](Connection &c) {
    c.execute(QStringLiteral("UPDATE \"messages\" SET \"read\" = 1, \"updated_at\" = ? WHERE \"id\" = ?"),
              {toSql(time), id});
  };
  return db().run(job);
}

QCoro::Task<void> MessagesDao::markAllRead(QString userId, QDateTime time) {
  auto job = [userId, time](Connection &c) {
    // Rows that were already read are updated too, so their updated_at moves as well.
    c.execute(QStringLiteral("UPDATE \"messages\" SET \"read\" = 1, \"updated_at\" = ? WHERE \"user_id\" = ?"),
              {toSql(time), userId});
  };
  return db().run(job);
}

}  // namespace ovra::db
