#pragma once
// Data access for messages.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class MessagesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // One batch: each value set inserted or (same id) written over; an empty list does nothing.
  QCoro::Task<void> upsertAll(std::vector<MessagesCompanion> messages);
  // Deletes the user's rows (of one type when given and not empty) whose id is not listed; with an
  // empty list every such row goes.
  QCoro::Task<void> deleteNotIn(QString userId, std::optional<QString> type, QStringList ids);
  // The user's rows (of one type when given), pinned first, then newest; at most 50.
  QCoro::Task<std::vector<MessageRow>> listForUser(QString userId, std::optional<QString> type);
  QCoro::Task<qint64> countUnread(QString userId);
  // read = 1 and updated_at; read_at is the service's and stays.
  QCoro::Task<void> markRead(QString id, QDateTime time);
  QCoro::Task<void> markAllRead(QString userId, QDateTime time);
};

}  // namespace ovra::db
