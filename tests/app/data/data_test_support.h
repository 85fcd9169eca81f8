#pragma once
// Shared helpers of the database tests: a temporary folder with a real file, a way to await a task
// from a test (catching what it throws), and a raw SQLite handle to inspect or prepare files.

#include "app/core/app_error.h"
#include "app/data/app_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "support/fake_service/await_task.h"
#include "support/qt_print.h"
#include "support/wait.h"

namespace ovra::db::testing {

// Runs the event loop until the task finished; rethrows its failure. Never hangs on a throw.
template <class T>
T await(QCoro::Task<T> task) {
  return ovra::testing::awaitTask(std::move(task), 20000);
}

// Queues a job from test code. Outside a coroutine a lambda temporary is safe, so tests may pass one.
template <class F>
auto jobTask(AppDatabase &db, F job) {
  return db.run(job);
}

// The message of a failure the task ended with (fails the test when it succeeded).
template <class T>
QString awaitFailure(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const AppError &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
  ADD_FAILURE() << "the task succeeded";
  return {};
}

// Processes events until `done` holds or five seconds pass.
inline bool spinUntil(const std::function<bool()> &done) { return ovra::testing::waitUntil(done, 5000); }

// A plain SQLite connection to a file, independent of the app's layer, for fixtures and checks.
class RawDb {
 public:
  explicit RawDb(const QString &path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << path.toStdString();
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  void exec(const QString &sql) {
    char *error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
      ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << " in " << sql.toStdString();
      sqlite3_free(error);
    }
  }
  // The first column of every row, as text.
  QStringList column(const QString &sql) {
    QStringList out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << " in " << sql.toStdString();
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
      out << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  QString scalar(const QString &sql) {
    const QStringList values = column(sql);
    return values.isEmpty() ? QString() : values.front();
  }
  sqlite3 *handle() const { return db_; }

 private:
  sqlite3 *db_ = nullptr;
};

// A fixture with an opened database in a fresh temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    db_ = await(AppDatabase::open(dir_.path()));
  }
  void TearDown() override { db_.reset(); }
  QString dbPath() const { return QDir(dir_.path()).filePath(QStringLiteral("ovra.sqlite")); }
  // A second, independent connection to the same file (WAL lets it read committed rows).
  std::unique_ptr<RawDb> raw() const { return std::make_unique<RawDb>(dbPath()); }
  static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

  QTemporaryDir dir_;
  std::shared_ptr<AppDatabase> db_;
};

}  // namespace ovra::db::testing
