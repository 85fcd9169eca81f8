#pragma once
// The resource tests' common ground: a real database file in a temporary folder, the fake service on
// loopback with a signed-in session, the API client wired to it, the resource store, a fake clock and
// every log record captured.

#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/store/resource_repository.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/qt_print.h"
#include "support/service_stack.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace ovra::restest {

using testing::awaitTask;

using testing::waitUntil;

// A failure's error, or null when the result succeeded.
template <class T>
AppErrorPtr errorOf(const Result<T> &result) {
  return result.error();
}

class ResourcesFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    if (HasFatalFailure()) return;
    openDatabase();
    settings.clientVersion = QStringLiteral("1.0.0+1");
    settings.httpLogging = false;
    rebuildClient();
    api = std::make_unique<ResourcesApi>(*client);
    repo = std::make_unique<ResourceRepository>(
        db->resourcesDao(), db->localFilesDao(), *api, [this] { return session.currentUserId(); }, clock);
  }

  void TearDown() override {
    repo.reset();
    ServiceStack::TearDown();
  }
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(3000); }
  SessionRefreshBridge *refreshBridge() override { return nullptr; }

  void signIn(const QString &userId = QStringLiteral("u1")) { ServiceStack::signIn(userId); }

  static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }
  static std::string iso(qint64 seconds) { return at(seconds).toString(Qt::ISODate).toStdString(); }
  static QString hashOf(int n) { return QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0')); }

  // A local resource row (and its files) of the signed-in user, written straight to the tables.
  Resource storeLocal(const QString &id, const QString &infoHash, qint64 updated, int files = 1,
                      const QString &name = QStringLiteral("本地"), const QString &userId = QStringLiteral("u1")) {
    Resource r;
    r.id = id;
    r.userId = userId;
    r.infoHash = infoHash;
    r.magnet = QStringLiteral("magnet:?xt=urn:btih:") + infoHash;
    r.name = name;
    r.totalSize = 100 * files;
    r.fileCount = files;
    r.createdAt = at(1);
    r.updatedAt = at(updated);
    awaitTask(db->resourcesDao().insertResource(r.toCompanion()));
    std::vector<db::ResourceFilesCompanion> rows;
    for (int i = 0; i < files; ++i) {
      rows.push_back(ResourceFile::forTorrentFile(id, i, QStringLiteral("dir/f%1.mkv").arg(i), 100, std::nullopt)
                         .toCompanion(at(1)));
    }
    if (!rows.empty()) awaitTask(db->resourcesDao().insertResourceFiles(rows));
    return r;
  }

  // A resource object as the service keeps it.
  static nlohmann::json remote(const QString &id, const QString &infoHash, qint64 updated,
                               const QString &name = QStringLiteral("远端")) {
    return {{"id", id.toStdString()},
            {"infoHash", infoHash.toStdString()},
            {"name", name.toStdString()},
            {"totalSize", 100},
            {"fileCount", 1},
            {"status", "ready"},
            {"vaultFlag", false},
            {"createdAt", iso(1)},
            {"updatedAt", iso(updated)},
            {"trackers", {"udp://t.example:1"}}};
  }

  // The first column of each row of a query, as text ("<null>" for NULL).
  QStringList column(const QString &sql) {
    return db->runBlocking([sql](db::Connection &c) {
      QStringList out;
      for (const db::ResultRow &row : c.select(sql)) {
        const db::SqlValue &v = row.at(0);
        out << (db::isNull(v)                        ? QStringLiteral("<null>")
                : std::holds_alternative<QString>(v) ? std::get<QString>(v)
                                                     : QString::number(db::readInteger(v)));
      }
      return out;
    });
  }
  QString scalar(const QString &sql) {
    const QStringList values = column(sql);
    return values.isEmpty() ? QString() : values.front();
  }
  void exec(const QString &sql) {
    db->runBlocking([sql](db::Connection &c) { c.execute(sql); });
  }

  std::shared_ptr<db::AppDatabase> &db = database;
  testing::FakeClock clock;
  std::unique_ptr<ResourcesApi> api;
  std::unique_ptr<ResourceRepository> repo;
};

}  // namespace ovra::restest
