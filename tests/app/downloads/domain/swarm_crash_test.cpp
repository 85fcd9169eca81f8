// A real crash: a child process runs the engine, the task store and the event sync and is killed with
// SIGKILL mid-download (no clean stop, the database's log mid-write). The restart on the same folders
// loses no row, the database is sound, and verified pieces are not fetched again.

#include "support/engine/swarm_stack.h"

#include <QProcess>

#include <csignal>

namespace ovra::downloads_test {
namespace {

class DownloadsCrashTest : public SwarmStackTest {
 protected:
  qint64 bytesOf(const QString &id) { return loadTask(id).downloadedBytes; }
};

// The child's half: runs the downloads until it is killed. Skipped unless started by the parent.
TEST_F(DownloadsCrashTest, ChildRunsUntilKilled) {
  if (!qEnvironmentVariableIsSet(kChildDirVariable)) GTEST_SKIP() << "started only by the crash test";
  openDatabase();
  startStack(2);
  waitFor([] { return false; }, 120000);
  FAIL() << "the child was not killed";
}

TEST_F(DownloadsCrashTest, SigkillMidDownloadLosesNoRowAndKeepsVerifiedPieces) {
  if (qEnvironmentVariableIsSet(kChildDirVariable)) GTEST_SKIP();
  makeSeeder({{"a.bin", 1024 * 1024}, {"b.bin", 1024 * 1024}}, 128 * 1024);
  openDatabase();
  seedRows({0, 1});
  // The seeder crawls until the kill: this process sees the child's rows only through the database, and
  // under heavy load that view can trail the download by many seconds.
  seeder_->setUploadRateLimit(24 * 1024);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildDirVariable), base_);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DownloadsCrashTest.ChildRunsUntilKilled")});
  ASSERT_TRUE(child.waitForStarted(10000));
  const bool midway = waitFor([&] { return bytesOf(taskId(0)) + bytesOf(taskId(1)) > 96 * 1024; }, 90000);
  ::kill(pid_t(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(10000));
  ASSERT_TRUE(midway) << "the child never got halfway";
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  auto check = [](db::Connection &c) {
    const db::ResultRows rows = c.select(QStringLiteral("PRAGMA integrity_check"));
    return rows.empty() ? QString() : db::readText(rows.front().at(0));
  };
  EXPECT_EQ(awaitTask(database_->run(check)), QStringLiteral("ok"));
  const qint64 before0 = bytesOf(taskId(0));
  const qint64 before1 = bytesOf(taskId(1));
  ASSERT_TRUE(before0 < 1024 * 1024 || before1 < 1024 * 1024) << "killed after both files were complete";

  seeder_->setUploadRateLimit(128 * 1024);
  startStack(2);
  EXPECT_EQ(awaitTask(tasks_->listAll()).value().size(), 2u);
  qint64 lowest0 = std::numeric_limits<qint64>::max();
  qint64 lowest1 = std::numeric_limits<qint64>::max();
  ASSERT_TRUE(waitFor(
      [&] {
        const Task a = loadTask(taskId(0));
        const Task b = loadTask(taskId(1));
        if (a.status == TaskStatus::downloading || a.status == TaskStatus::completed)
          lowest0 = std::min(lowest0, a.downloadedBytes);
        if (b.status == TaskStatus::downloading || b.status == TaskStatus::completed)
          lowest1 = std::min(lowest1, b.downloadedBytes);
        return a.status == TaskStatus::completed && b.status == TaskStatus::completed;
      },
      90000));
  // What the killed run had written to its rows was verified data: none of it is fetched again (a piece
  // still in flight at the kill may be).
  const qint64 piece = 16 * 1024;
  EXPECT_GE(lowest0, before0 / piece * piece);
  EXPECT_GE(lowest1, before1 / piece * piece);
  EXPECT_TRUE(waitFor([&] { return fileOnDiskMatches(0) && fileOnDiskMatches(1); }, 5000));
}

}  // namespace
}  // namespace ovra::downloads_test
