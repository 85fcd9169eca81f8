/*
 * Gives each test its own database and lets it put rows in and read them back without going
 * through the repositories under test. The fixture opens the database in SetUp and lets it go in
 * TearDown, and its helpers wait for each database call to finish before they return. Tasks from
 * makeTask and files from addResource share one id scheme, so the two fit together without further
 * wiring. The user getter and the fixed clock base let a test control who is signed in and what
 * time a row carries.
 */
#pragma once
// Shared pieces of the downloads tests: a real database file in a temporary folder, rows written the way
// the resource and task stores write them, and a way to await the services' coroutines.

#include "app/data/app_database.h"
#include "app/downloads/domain/tasks/task.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "support/fake_service/await_task.h"
#include "support/qt_print.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

namespace ovra::downloads_test {

using ovra::testing::awaitTask;

// Processes events until `done` holds or limitMs passed.
inline bool spinUntil(const std::function<bool()> &done, int limitMs = 5000) {
  return ovra::testing::waitUntil(done, limitMs);
}

// A fixed base in UTC gives the same times on every run and in every time zone; at(50) is
// 08:00:50.
inline QDateTime at(int secondsAfterBase) {
  return QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(secondsAfterBase);
}

// A task row of one file of a torrent.
inline Task makeTask(const QString &id, const QString &resourceId, qint64 fileIndex, TaskStatus status,
                     std::optional<QString> engineTaskId = std::nullopt) {
  Task t;
  t.id = id;
  // This is the id form that addResource writes, so resource "r" with index 0 points at file
  // "r_0". The file row itself is not created here.
  t.resourceFileId = resourceId + QLatin1Char('_') + QString::number(fileIndex);
  t.resourceId = resourceId;
  t.engineTaskId = engineTaskId;
  t.fileIndex = fileIndex;
  t.status = status;
  t.createdAt = at(0);
  // All tasks start with equal times, so a test about order has to set its own.
  t.updatedAt = at(0);
  return t;
}

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    database_ = awaitTask(db::AppDatabase::open(dir_.path()));
  }
  // Lets go of the database before dir_ is destroyed and its folder removed. This drops only the
  // fixture's own share, so a test that handed the pointer on must release that too.
  void TearDown() override { database_.reset(); }

  // A resource row with `files` resource_files rows (ids "<id>_<index>", names "file<index>.bin").
  void addResource(const QString &id, int files, std::optional<QString> magnet = QStringLiteral("magnet:?xt=x"),
                   const QString &userId = QStringLiteral("u1"), const QString &infoHash = {}) {
    // Without a given hash the id is used, so resources with different ids also get different
    // hashes.
    const QString hash = infoHash.isEmpty() ? id : infoHash;
    auto job = [id, files, magnet, userId, hash](db::Connection &c) {
      c.execute(
          QStringLiteral("INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, "
                         "status, vault_flag, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, 'ready', 0, 1, 1)"),
          {id, userId, hash, db::toSql(magnet), QStringLiteral("Resource ") + id, qint64(files)});
      for (int i = 0; i < files; ++i) {
        c.execute(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, "
                                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 1)"),
                  {id + QLatin1Char('_') + QString::number(i), id, qint64(i),
                   QStringLiteral("dir/file") + QString::number(i) + QStringLiteral(".bin"),
                   QStringLiteral("file") + QString::number(i) + QStringLiteral(".bin"), qint64(1000 + i)});
      }
    };
    awaitTask(database_->run(job));
  }

  void saveTask(const Task &task) { awaitTask(database_->tasksDao().insertRow(task.toCompanion())); }

  // Returns the first column of the first row as text. No row at all and a stored NULL both give
  // "<null>", so a caller cannot tell them apart.
  QString scalar(const QString &sql, db::SqlParams params = {}) {
    auto job = [sql, params](db::Connection &c) -> QString {
      const db::ResultRows rows = c.select(sql, params);
      if (rows.empty() || db::isNull(rows.front().at(0))) return QStringLiteral("<null>");
      return db::readText(rows.front().at(0));
    };
    return awaitTask(database_->run(job));
  }
  QString fileStatus(const QString &resourceFileId) {
    return scalar(QStringLiteral("SELECT download_status FROM resource_files WHERE id = ?"), {resourceFileId});
  }
  Task loadTask(const QString &id) {
    auto row = awaitTask(database_->tasksDao().findById(id));
    EXPECT_TRUE(row.has_value()) << id.toStdString();
    // A missing row is recorded as a failure but does not stop the test, which goes on with a
    // default task.
    return row ? Task::fromRow(*row) : Task{};
  }

  QTemporaryDir dir_;
  std::shared_ptr<db::AppDatabase> database_;
};

// Captures the shared pointer and not the value, so each call sees the user set at that moment.
inline CurrentUserGetter userGetter(std::shared_ptr<std::optional<QString>> user) {
  return [user]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(*user); };
}

}  // namespace ovra::downloads_test
