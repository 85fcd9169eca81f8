/*
 * Tests StorageService on real temporary directories, with the root lookup passed in as a lambda
 * that a test can count, make fail or point at a prepared folder. Accessors must raise a fixed
 * message until initialize has set their folder. Since initialize works through the folders in
 * order, a failure part-way leaves the earlier ones usable and the later ones unset.
 */
#include "app/core/storage_service.h"
#include "app/core/capturing_log_sink.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Both messages are compared in full, so a change of wording in the service has to be made here as
// well.
const char kNotInitialized[] = "StorageService 尚未初始化，请先调用 initialize()";
const char kBadTaskId[] = "任务标识不合法，无法确定下载目录";

// Returns the message of the StorageError that the call raises, checking its code and that it is
// not retryable on the way. Other exceptions pass through and fail the test, and a call that
// raises nothing yields a marker equal to neither expected message.
QString storageErrorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const StorageError &error) {
    EXPECT_EQ(error.code(), AppErrorCode::storageFailure);
    EXPECT_FALSE(error.retryable());
    return error.message();
  }
  return QStringLiteral("<no error>");
}

TEST(StorageService, accessorsBeforeInitializeRaiseNotInitialized) {
  StorageService storage([] { return QStringLiteral("/nonexistent"); });
  const std::function<void()> calls[] = {
      [&] { (void)storage.rootDirectory(); },
      [&] { (void)storage.databaseDirectory(); },
      [&] { (void)storage.logsDirectory(); },
      [&] { (void)storage.downloadsDirectory(); },
      [&] { (void)storage.subtitlesDir(); },
      [&] { (void)storage.subtitleMtDir(); },
      [&] { (void)storage.taskDownloadDirectory(QStringLiteral("abc")); },
  };
  for (const auto &call : calls) {
    EXPECT_EQ(storageErrorText(call), QString::fromUtf8(kNotInitialized));
  }
  // The id check comes first.
  EXPECT_EQ(storageErrorText([&] { (void)storage.taskDownloadDirectory(QStringLiteral("..")); }),
            QString::fromUtf8(kBadTaskId));
}

TEST(StorageService, initializeCreatesTheFourFoldersOnceAndLogs) {
  QTemporaryDir dir;
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::info, {sink});
  int lookups = 0;
  StorageService storage([&] {
    ++lookups;
    return dir.filePath(QStringLiteral("root"));
  });
  storage.initialize();
  // The second call must do nothing: a repeated lookup would make the count 2, and a repeated log
  // line would give two records.
  storage.initialize();
  // Has to come before the first ASSERT, which may return from the test and would leave the sink
  // in the static logger setup.
  AppLogger::configure(LogLevel::info);

  EXPECT_EQ(lookups, 1);
  const auto records = sink->find(QStringLiteral("storage initialized"), QStringLiteral("storage.service"));
  ASSERT_EQ(records.size(), 1u);
  // The root is a local path, so the log keeps it out.
  EXPECT_EQ(records[0].data.dump(), R"({"root":"<redacted>"})");
  const QDir root(dir.filePath(QStringLiteral("root")));
  for (const char *name : {"db", "logs", "downloads", "vault"}) {
    EXPECT_TRUE(QFileInfo(root.filePath(QLatin1String(name))).isDir()) << name;
  }
  // initialize leaves these three out. The subtitle_mt path is asked for only after this loop, so
  // the accessor cannot have influenced the check.
  for (const char *name : {"subtitles", "subtitle_mt", "updates"}) {
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QLatin1String(name)))) << name;
  }
  EXPECT_EQ(storage.subtitleMtDir().path(), root.filePath(QStringLiteral("subtitle_mt")));
  EXPECT_EQ(storage.logsDirectory().path(), root.filePath(QStringLiteral("logs")));
}

TEST(StorageService, taskDownloadDirectoryTrimsAndRejectsUnusableIds) {
  QTemporaryDir dir;
  StorageService storage([&] { return dir.path(); });
  storage.initialize();
  EXPECT_EQ(storage.taskDownloadDirectory(QStringLiteral("  abc123  ")),
            QDir(dir.path()).filePath(QStringLiteral("downloads/abc123")));
  // After trimming, each id is empty, names the downloads folder itself or its parent, or contains
  // a separator. The last one shows that trimming comes before the check, since " .. " would
  // otherwise look like an ordinary name.
  for (const char *id : {"", "   ", ".", "..", "a/b", "a\\b", "/etc", " .. "}) {
    EXPECT_EQ(storageErrorText([&] { (void)storage.taskDownloadDirectory(QString::fromUtf8(id)); }),
              QString::fromUtf8(kBadTaskId))
        << id;
  }
}

TEST(StorageService, aFailedLookupIsTriedAgainAndAFailedFolderIsReported) {
  QTemporaryDir dir;
  bool fail = true;
  // Reads fail by reference, so the same service object sees the lookup recover.
  StorageService storage([&]() -> QString {
    if (fail) {
      throw StorageError(QStringLiteral("no folder"));
    }
    return dir.filePath(QStringLiteral("root"));
  });
  EXPECT_THROW(storage.initialize(), StorageError);
  // A failed lookup must not count as initialized, or the next initialize would return early as it
  // does after a success.
  EXPECT_FALSE(storage.isInitialized());
  fail = false;
  storage.initialize();
  EXPECT_TRUE(storage.isInitialized());

  // A plain file where the logs folder should be: the root is set, logs and later folders are not.
  QTemporaryDir other;
  QDir(other.path()).mkpath(QStringLiteral("db"));
  QFile blocker(QDir(other.path()).filePath(QStringLiteral("logs")));
  // Opening for writing creates the empty file, and a folder of the same name can then no longer
  // be made.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  StorageService broken([&] { return other.path(); });
  EXPECT_THROW(broken.initialize(), StorageError);
  EXPECT_NO_THROW((void)broken.databaseDirectory());
  EXPECT_EQ(storageErrorText([&] { (void)broken.logsDirectory(); }), QString::fromUtf8(kNotInitialized));
  EXPECT_EQ(storageErrorText([&] { (void)broken.downloadsDirectory(); }), QString::fromUtf8(kNotInitialized));
}

}  // namespace
}  // namespace ovra
