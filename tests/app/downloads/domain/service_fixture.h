/*
 * Builds the object graph a download test runs on: SetUp captures the log, starts the engine,
 * opens storage under the test's own directory, makes the repositories and lets buildService wire
 * them into the service. The user id, the tracked events and the report ids sit behind shared
 * pointers, so the service's callbacks and a test's assertions look at the same data. A derived
 * fixture runs this SetUp before its own and this TearDown after it, because its objects hold the
 * service and engine made here.
 */
#pragma once
// A task service over a real database, a real storage root and the real engine behind the recording
// relay, on a fake clock; analytics events and download reports are collected.

#include "app/core/capturing_log_sink.h"
#include "app/downloads/domain/service/task_service.h"
#include "downloads_test_support.h"
#include "repository_resources.h"
#include "support/clock/fake_clock.h"
#include "support/engine/engine_relay.h"

#include <QDir>
#include <QFile>

namespace ovra::downloads_test {

using testing::EngineRelay;
using testing::loopbackEngineOptions;
using testing::RecordedCall;

class ServiceFixture : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    logs_ = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {logs_});
    relay_.startEngine(loopbackEngineOptions(dir_.filePath(QStringLiteral("metadata")).toStdString()));
    const QString root = dir_.filePath(QStringLiteral("root"));
    // The getter owns a copy of the root path, so it does not depend on the fixture or on this
    // local.
    storage_ = std::make_shared<StorageService>([root] { return root; });
    storage_->initialize();
    *user_ = QStringLiteral("u1");
    tasks_ = std::make_shared<TaskRepository>(database_, userGetter(user_), clock_);
    localFiles_ = std::make_shared<LocalFileRepository>(database_, clock_);
    engine_ = std::make_shared<TorrentEngine>(std::make_shared<TorrentBridge>(relay_.appMessenger()));
    buildService();
  }
  void TearDown() override {
    // The service shares the engine wrapper, so it goes first; both are dropped before the relay
    // stops the engine beneath them.
    service_.reset();
    engine_.reset();
    relay_.stopEngine();
    AppLogger::configure(LogLevel::info, {});
    DatabaseFixture::TearDown();
  }

  // Needs the repositories, engine and storage to exist already. A second call replaces the
  // service, while events and reports keep adding to the same lists.
  void buildService() {
    TaskService::Collaborators c;
    c.tasks = tasks_;
    c.localFiles = localFiles_;
    c.resources = repositoryTaskResources(database_, user_);
    c.engine = engine_;
    c.storage = storage_;
    c.clock = &clock_;
    // The callbacks capture the shared lists rather than the fixture, so they stay valid for as
    // long as the service does.
    auto tracked = tracked_;
    c.track = [tracked](const QString &name, const JsonMap &props) { tracked->push_back({name, props}); };
    auto reports = reports_;
    c.downloadReport = [reports](const Task &task, qint64) { reports->push_back(task.id); };
    service_ = std::make_shared<TaskService>(c);
  }

  // Writes `bytes` bytes at path (folders created).
  static void writeFile(const QString &path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed assertion leaves this helper alone; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(bytes), 'x'));
  }
  int countLogs(const char *message) const { return int(logs_->find(QString::fromUtf8(message)).size()); }
  int countTracked(const char *name) const {
    int n = 0;
    for (const auto &[event, props] : *tracked_) n += event == QString::fromUtf8(name);
    return n;
  }

  testing::FakeClock clock_;
  EngineRelay relay_;
  std::shared_ptr<CapturingLogSink> logs_;
  std::shared_ptr<std::optional<QString>> user_ = std::make_shared<std::optional<QString>>();
  std::shared_ptr<StorageService> storage_;
  std::shared_ptr<TaskRepository> tasks_;
  std::shared_ptr<LocalFileRepository> localFiles_;
  std::shared_ptr<TorrentEngine> engine_;
  std::shared_ptr<TaskService> service_;
  std::shared_ptr<std::vector<std::pair<QString, JsonMap>>> tracked_ =
      std::make_shared<std::vector<std::pair<QString, JsonMap>>>();
  std::shared_ptr<QStringList> reports_ = std::make_shared<QStringList>();
};

}  // namespace ovra::downloads_test
