/*
 * Drives the file log sink with a fake clock and a temporary folder. Records wait in a queue until
 * a timer, a full batch, flush() or the end of the sink writes them to the file of the day. That
 * file is rotated when it grows too large, and surplus older files are removed. The tests read the
 * folder back or ask the sink about its queue, timer and open path. Delays are exact because time
 * moves only through advance(), but file modification times come from the real clock.
 */
#include "app/core/file_log_sink.h"
#include "support/clock/fake_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// The time is left at its default, so a test that compares whole lines has to set it.
LogRecord sinkRecord(const QString &message, LogLevel level = LogLevel::info) {
  LogRecord record;
  record.level = level;
  record.tag = QStringLiteral("test");
  record.message = message;
  return record;
}

QString sinkReadAll(const QString &path) {
  QFile file(path);
  // A file that cannot be opened reads as empty text, so a missing log shows up as zero lines or a
  // failed contains() check.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test gets its own folder and clock. The sinks are locals of the test bodies, so they write
// their last batch while these members still exist.
class FileLogSinkTest : public ::testing::Test {
 protected:
  // The start is given in local time so that the day in the file name is 14 December in whatever
  // time zone the tests run.
  FileLogSinkTest() : clock(Instant::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(20, 19, 27), Qt::LocalTime))) {}

  std::unique_ptr<FileLogSink> makeSink() {
    // One fake clock is passed for both parameters, so the date in the file name and the flush
    // timer move together.
    return std::make_unique<FileLogSink>([this] { return logs(); }, clock, clock);
  }
  QString logs() const { return dir.filePath(QStringLiteral("logs")); }
  QString todayPath() const { return QDir(logs()).filePath(QStringLiteral("app-20261214.log")); }

  QTemporaryDir dir;
  testing::FakeClock clock;
};

TEST_F(FileLogSinkTest, writesAfterTwoSecondsOrAtTheFiftiethRecord) {
  auto sink = makeSink();
  // Stops one record short of a full batch, which leaves the timer as the only thing that can
  // write it.
  for (int i = 0; i < 49; ++i) {
    sink->write(sinkRecord(QStringLiteral("r%1").arg(i)));
  }
  EXPECT_FALSE(QFileInfo::exists(todayPath()));
  EXPECT_TRUE(sink->timerArmed());
  clock.advance(1999ms);
  EXPECT_FALSE(QFileInfo::exists(todayPath()));
  clock.advance(1ms);
  EXPECT_EQ(sinkReadAll(todayPath()).count(u'\n'), 49);
  EXPECT_FALSE(sink->timerArmed());

  // These fifty lines join the 49 already in the file, which gives the 99 expected below.
  for (int i = 0; i < 50; ++i) {
    sink->write(sinkRecord(QStringLiteral("s%1").arg(i)));
  }
  // The fiftieth record wrote the batch at once and cancelled the timer the first one armed.
  EXPECT_EQ(sinkReadAll(todayPath()).count(u'\n'), 99);
  EXPECT_EQ(sink->queuedRecords(), 0);
  EXPECT_FALSE(sink->timerArmed());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FileLogSinkTest, lineFormat) {
  const Instant at = Instant::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(20, 19, 27, 123), Qt::LocalTime));
  struct Case {
    const char *name;
    LogRecord record;
    QString expected;
  };
  LogRecord info = sinkRecord(QStringLiteral("storage initialized"));
  info.tag = QStringLiteral("storage.service");
  // The extra 456 microseconds make the fraction six digits long; the other two records fall on a
  // whole millisecond and print three.
  info.time = at + 456us;
  // The keys are deliberately not in alphabetical order, so a formatter that sorted them would
  // fail the comparison.
  info.data = {{"root", "<redacted>"}, {"count", 3}, {"ok", true}, {"none", nullptr}, {"list", {1, 2}}};
  LogRecord warn = sinkRecord(QStringLiteral("slow"), LogLevel::warning);
  warn.time = at;
  warn.stackTrace = QStringLiteral("#0 here");
  warn.error = LoggedError(QStringLiteral("see magnet:?xt=1 now"));
  LogRecord err = sinkRecord(QStringLiteral("broke"), LogLevel::error);
  err.time = at;
  // Only the blanks at the very end are dropped: the line break between the two frames has to
  // survive.
  err.stackTrace = QStringLiteral("#0 here\n#1 there \n\n");
  const Case cases[] = {
      {"data in order, microseconds shown", info,
       QStringLiteral("2026-12-14T20:19:27.123456 INFO  [storage.service] storage initialized | root=<redacted>, "
                      "count=3, ok=true, none=null, list=[1,2]")},
      {"warning drops the stack, error text redacted", warn,
       QStringLiteral("2026-12-14T20:19:27.123 WARN  [test] slow | error=see <redacted> now")},
      {"error keeps the stack without trailing blanks", err,
       QStringLiteral("2026-12-14T20:19:27.123 ERROR [test] broke\n#0 here\n#1 there")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FileLogSink::formatLine(c.record), c.expected) << c.name;
  }
}

TEST_F(FileLogSinkTest, appendsToTodaysFileAfterARestartAndCountsCharacters) {
  QDir().mkpath(logs());
  {
    // The inner scope closes this file, and so writes its bytes, before the sink opens it and
    // takes its starting size.
    QFile existing(todayPath());
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier\n");
  }
  auto sink = makeSink();
  const QString chinese = QStringLiteral("下载完成");
  sink->write(sinkRecord(chinese));
  sink->flush();
  const QString line = FileLogSink::formatLine(sinkRecord(chinese)) + u'\n';
  // The 8 is the length of "earlier\n", already in the file. The four Chinese characters count as
  // 4 here but take 12 bytes on disk.
  EXPECT_EQ(sink->sizeCounter(), 8 + line.size());
  EXPECT_LT(sink->sizeCounter(), QFileInfo(todayPath()).size());  // Chinese takes three bytes a character
  EXPECT_TRUE(sinkReadAll(todayPath()).startsWith(QStringLiteral("earlier\n")));
}

TEST_F(FileLogSinkTest, rotatesPastFourMebibytesAndStartsAFreshFile) {
  auto sink = makeSink();
  LogRecord big = sinkRecord(QString(1024 * 1024, u'x'));
  // Three records hold 3,145,728 characters plus their short prefixes, which stays under the
  // limit.
  for (int i = 0; i < 3; ++i) {
    sink->write(big);
  }
  sink->flush();
  EXPECT_EQ(sink->openPath(), todayPath());
  // Four times 1,048,576 is exactly 4,194,304, so the prefixes and line ends are what carry the
  // total past the limit.
  sink->write(big);
  sink->flush();  // now past 4,194,304 characters
  EXPECT_EQ(sink->sizeCounter(), 0);
  // Rotation only renames the full file; a new one appears with the next batch, not before.
  EXPECT_FALSE(QFileInfo::exists(todayPath()));
  // The suffix is the clock's time in milliseconds. The clock has not moved since the flush, so
  // the name can be worked out here.
  const QString rotated = todayPath() + u'.' + QString::number(clock.nowMSecsSinceEpoch());
  EXPECT_TRUE(QFileInfo::exists(rotated));

  sink->write(sinkRecord(QStringLiteral("after")));
  sink->flush();
  EXPECT_TRUE(sinkReadAll(todayPath()).contains(QStringLiteral("after")));
}

TEST_F(FileLogSinkTest, aNewDayKeepsFiveFilesAndNeverDeletesTheOpenOne) {
  QDir().mkpath(logs());
  const QStringList old{QStringLiteral("app-20261209.log"), QStringLiteral("app-20261210.log"),
                        QStringLiteral("app-20261211.log"), QStringLiteral("app-20261212.log.1765000000000"),
                        QStringLiteral("app-20261213.log")};
  for (int i = 0; i < old.size(); ++i) {
    QFile file(QDir(logs()).filePath(old[i]));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
    // Ages run from ten days for the first name to six for the last, matching the order of the
    // names. They count back from the real time because the file system stamps the sink's own file
    // with it, which makes that one the newest.
    file.setFileTime(QDateTime::currentDateTime().addDays(-10 + i), QFileDevice::FileModificationTime);
  }
  QFile other(QDir(logs()).filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  auto sink = makeSink();
  sink->write(sinkRecord(QStringLiteral("today")));
  sink->flush();
  const QStringList left = QDir(logs()).entryList(QDir::Files, QDir::Name);
  // Today's file makes six logs, so the oldest, of 9 December, goes. The rotated file counts as a
  // log, while notes.txt is neither counted nor removed.
  EXPECT_EQ(left, (QStringList{QStringLiteral("app-20261210.log"), QStringLiteral("app-20261211.log"),
                               QStringLiteral("app-20261212.log.1765000000000"), QStringLiteral("app-20261213.log"),
                               QStringLiteral("app-20261214.log"), QStringLiteral("notes.txt")}));

  // Past midnight the next batch opens the new day's file.
  clock.advance(4h);
  sink->write(sinkRecord(QStringLiteral("tomorrow")));
  sink->flush();
  EXPECT_EQ(sink->openPath(), QDir(logs()).filePath(QStringLiteral("app-20261215.log")));
  // Four hours after 20:19:27 is 00:19:27 on 15 December. The new file makes six logs again, and
  // 10 December is now the oldest.
  EXPECT_FALSE(QFileInfo::exists(QDir(logs()).filePath(QStringLiteral("app-20261210.log"))));
}

TEST_F(FileLogSinkTest, anUnusableFolderDropsTheBatchWithoutBreakingLogging) {
  bool available = false;
  FileLogSink sink(
      [&]() -> QString {
        if (!available) {
          // The exception must not leave flush(), and the batch is discarded rather than kept for
          // a later attempt.
          throw std::runtime_error("storage not initialized");
        }
        return logs();
      },
      clock, clock);
  sink.write(sinkRecord(QStringLiteral("lost")));
  EXPECT_NO_THROW(sink.flush());
  EXPECT_EQ(sink.queuedRecords(), 0);

  // A plain file where the folder should be.
  QFile blocker(logs());
  // With a file of that name in place the folder cannot be created, so this failure comes from the
  // file system instead of the callback.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  available = true;
  sink.write(sinkRecord(QStringLiteral("also lost")));
  EXPECT_NO_THROW(sink.flush());

  // Once the name is free, the same sink creates the folder and writes again: earlier failures do
  // not disable it.
  QFile::remove(logs());
  sink.write(sinkRecord(QStringLiteral("kept")));
  sink.flush();
  const QString text = sinkReadAll(todayPath());
  EXPECT_TRUE(text.contains(QStringLiteral("kept")));
  // "also lost" contains "lost" as well, so this one check covers both dropped batches.
  EXPECT_FALSE(text.contains(QStringLiteral("lost")));
}

TEST_F(FileLogSinkTest, anUndeletableFileIsRetriedOnTimersThenReportedOnce) {
  std::vector<DeveloperLogSink::Entry> developer;
  // The output is shared by the whole process and this callback refers to a local vector, so it
  // has to be replaced before the test ends.
  DeveloperLogSink::setOutput([&](const DeveloperLogSink::Entry &e) { developer.push_back(e); });
  QDir().mkpath(logs());
  // Seven old files and today's make eight, three over the limit of five: those of 7, 8 and 9
  // December.
  for (int day = 7; day <= 13; ++day) {
    QFile file(QDir(logs()).filePath(QStringLiteral("app-202612%1.log").arg(day, 2, 10, QLatin1Char('0'))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setFileTime(QDateTime::currentDateTime().addDays(day - 20), QFileDevice::FileModificationTime);
  }
  // The oldest file is held by another program for good; the others free up on their third attempt.
  std::map<QString, std::vector<Instant>> attempts;
  FileLogSink::Settings settings;
  settings.removeFile = [&](const QString &path, QString *error) {
    const QString name = QFileInfo(path).fileName();
    attempts[name].push_back(clock.now());
    // The attempt is recorded before this check, so the size is 1 on the first call and the third
    // call goes on to the real removal.
    if (name == u"app-20261207.log" || attempts[name].size() < 3) {
      *error = QStringLiteral("in use");
      return false;
    }
    return QFile::remove(path);
  };
  FileLogSink sink([this] { return logs(); }, clock, clock, settings);
  sink.write(sinkRecord(QStringLiteral("x")));
  sink.flush();
  // One second is longer than the whole retry sequence, so a fifth attempt within that time would
  // show up in the offsets.
  clock.advance(1s);
  DeveloperLogSink::setOutput({});

  const Instant start = attempts[QStringLiteral("app-20261207.log")].front();
  std::vector<qint64> offsets;
  for (const Instant &at : attempts[QStringLiteral("app-20261207.log")]) {
    offsets.push_back((at - start).count() / 1000);
  }
  // The waits between attempts are 50, 150 and 400 ms. After the fourth failure the sink gives up
  // and reports the file.
  EXPECT_EQ(offsets, (std::vector<qint64>{0, 50, 200, 600}));
  // The third attempt, at 200 ms, succeeds, so this file has no fourth and no report.
  EXPECT_EQ(attempts[QStringLiteral("app-20261208.log")].size(), 3u);
  EXPECT_EQ(attempts[QStringLiteral("app-20261209.log")].size(), 3u);  // three files over the limit
  EXPECT_FALSE(QFileInfo::exists(QDir(logs()).filePath(QStringLiteral("app-20261209.log"))));
  EXPECT_EQ(attempts.count(QStringLiteral("app-20261210.log")), 0u);
  ASSERT_EQ(developer.size(), 1u);
  EXPECT_EQ(developer[0].name, QStringLiteral("FileLogSink"));
  EXPECT_EQ(developer[0].message, QStringLiteral("prune delete failed: ") +
                                      QDir(logs()).filePath(QStringLiteral("app-20261207.log")) +
                                      QStringLiteral(" (in use)"));
}

TEST_F(FileLogSinkTest, recordsFromAnotherThreadAreHandedToTheSinksThread) {
  auto sink = makeSink();
  std::thread worker([&] {
    for (int i = 0; i < 60; ++i) {
      sink->write(sinkRecord(QStringLiteral("worker %1").arg(i)));
    }
  });
  // Joining first means that all sixty records are already posted when the checks run, while this
  // thread has not yet processed events.
  worker.join();
  // Nothing was touched from the worker: the records wait in the event queue of the sink's thread.
  EXPECT_EQ(sink->queuedRecords(), 0);
  EXPECT_FALSE(QFileInfo::exists(todayPath()));
  QCoreApplication::processEvents();
  // Delivering the sixty records fills one batch of fifty, which is written at once; the other ten
  // wait for the flush.
  EXPECT_EQ(sink->queuedRecords(), 10);
  sink->flush();
  EXPECT_EQ(sinkReadAll(todayPath()).count(u'\n'), 60);
}

// The logger's static state ends the sink only at process exit, when what formatting a line reads may be
// gone: the sink's end is its lifetime object's (the application object), and it takes nothing after.
TEST_F(FileLogSinkTest, whenTheApplicationGoesTheQueueIsWrittenAndLaterRecordsAreDropped) {
  // A plain QObject is enough to play the application, since the sink is tied to the end of
  // whatever object it is given.
  auto application = std::make_unique<QObject>();
  FileLogSink::Settings settings;
  settings.lifetime = application.get();
  FileLogSink sink([this] { return logs(); }, clock, clock, settings);
  sink.write(sinkRecord(QStringLiteral("before the end")));
  application.reset();
  // No flush() or advance() comes before this: destroying the lifetime object has itself written
  // the queue.
  EXPECT_TRUE(sinkReadAll(todayPath()).contains(QStringLiteral("before the end")));
  EXPECT_FALSE(sink.openPath().has_value()) << "the file stays open";
  sink.write(sinkRecord(QStringLiteral("after the end")));
  EXPECT_EQ(sink.queuedRecords(), 0);
  EXPECT_FALSE(sink.timerArmed());
  // The first record had armed the timer, so the shutdown must also cancel it.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(FileLogSinkTest, destroyingTheSinkWritesWhatIsQueued) {
  {
    // The scope ends the sink with its timer still waiting and the clock unmoved, so only the
    // destructor can have written the record.
    auto sink = makeSink();
    sink->write(sinkRecord(QStringLiteral("last words")));
  }
  EXPECT_TRUE(sinkReadAll(todayPath()).contains(QStringLiteral("last words")));
}

}  // namespace
}  // namespace ovra
