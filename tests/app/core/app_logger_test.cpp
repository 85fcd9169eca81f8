/*
 * Drives the application logger from outside: log calls go in through one AppLogger, and the test
 * sinks and the developer log output show what comes out. The fixture routes both the logger's
 * clock and the developer log into its own members. Those settings are global, so they have to be
 * put back before the fixture object dies. Threshold, sink order, a failing sink, redaction and
 * the level labels are each checked this way.
 */
#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ovra {
namespace {

// Counts before it throws, so a test can tell that the write was reached from the fact that it
// failed.
class ThrowingSink final : public LogSink {
 public:
  void write(const LogRecord &) override {
    ++calls;
    throw std::runtime_error("sink broke");
  }
  int calls = 0;
};

// Restores the global logging state after each test.
class AppLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback captures this fixture, so it must not stay installed past the test; TearDown
    // replaces it with an empty one.
    DeveloperLogSink::setOutput([this](const DeveloperLogSink::Entry &entry) { developer.push_back(entry); });
    AppLogger::setClock(&clock);
  }
  void TearDown() override {
    // Configuring without extra sinks also lets go of the sinks a test passed in, leaving the
    // shared developer log alone in the list.
    AppLogger::configure(LogLevel::info);
    AppLogger::setClock(nullptr);
    DeveloperLogSink::setOutput({});
  }

  testing::FakeClock clock;
  std::vector<DeveloperLogSink::Entry> developer;
  AppLogger log{QStringLiteral("task.service")};
};

TEST_F(AppLoggerTest, thresholdLetsOnlyEntriesAtOrAboveItThrough) {
  struct Case {
    LogLevel threshold;
    std::vector<LogLevel> passing;
  } cases[] = {
      {LogLevel::warning, {LogLevel::warning, LogLevel::error, LogLevel::fatal}},
      {LogLevel::fatal, {LogLevel::fatal}},
      {LogLevel::trace,
       {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::fatal}},
  };
  for (const Case &c : cases) {
    auto sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(c.threshold, {sink});
    // Casting plain integers relies on the levels being numbered without gaps from trace = 0 to
    // fatal = 5. With the threshold at warning, six entries are logged and 3, 4 and 5 arrive, in
    // that order.
    for (int level = 0; level <= severity(LogLevel::fatal); ++level) {
      log.log(LogLevel(level), QStringLiteral("entry %1").arg(level));
    }
    std::vector<LogLevel> seen;
    for (const LogRecord &record : sink->records()) {
      seen.push_back(record.level);
    }
    EXPECT_EQ(seen, c.passing) << toString(c.threshold).toStdString();
  }
}

TEST_F(AppLoggerTest, configureKeepsTheDeveloperLogFirst) {
  AppLogger::configure(LogLevel::info);
  ASSERT_EQ(AppLogger::sinks().size(), 1u);
  EXPECT_EQ(AppLogger::sinks()[0], DeveloperLogSink::shared());

  auto file = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::info, {file});
  ASSERT_EQ(AppLogger::sinks().size(), 2u);
  EXPECT_EQ(AppLogger::sinks()[0], DeveloperLogSink::shared());
  EXPECT_EQ(AppLogger::sinks()[1], file);
}

TEST_F(AppLoggerTest, aThrowingOutputDoesNotKeepTheRecordFromLaterOnes) {
  auto broken = std::make_shared<ThrowingSink>();
  auto after = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::info, {broken, after});
  EXPECT_NO_THROW(log.info(QStringLiteral("still logged")));
  EXPECT_EQ(broken->calls, 1);
  ASSERT_EQ(after->records().size(), 1u);
  // The developer log comes before the broken sink in the list, so this covers the sink ahead of
  // the failure and the check above the one behind it.
  EXPECT_EQ(developer.size(), 1u);
}

TEST_F(AppLoggerTest, recordsAreRedactedStampedAndComplete) {
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {sink});
  log.info(QStringLiteral("plain"));
  // The same link is put in the message and the error, and a bare hash in the data, since each of
  // these is redacted separately. The count 2 must come through unchanged.
  log.warning(QStringLiteral("add magnet:?xt=urn:btih:abc failed"), {{"infoHash", "abc"}, {"files", 2}},
              ValidationError(QStringLiteral("bad magnet:?xt=urn:btih:abc")));
  log.log(LogLevel::fatal, QStringLiteral("crash"), {}, QStringLiteral("#0 main"));

  const auto records = sink->records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].data.is_object());
  EXPECT_TRUE(records[0].data.empty());
  // Equality holds because nothing advances the fake clock during the test.
  EXPECT_EQ(records[0].time, clock.now());
  EXPECT_EQ(records[0].tag, QStringLiteral("task.service"));

  EXPECT_EQ(records[1].message, QStringLiteral("add <redacted> failed"));
  EXPECT_EQ(records[1].data.dump(), R"({"infoHash":"<redacted>","files":2})");
  // Every output, not only the file and the developer log, gets the error text redacted.
  EXPECT_EQ(records[1].error.text(), QStringLiteral("ValidationError(VALIDATION_FAILED): bad <redacted>"));
  ASSERT_NE(records[1].error.appError(), nullptr);
  EXPECT_EQ(records[1].error.appError()->code(), AppErrorCode::validationFailed);

  ASSERT_EQ(developer.size(), 3u);
  // Developer levels are the severity times 200: warning is 3, giving 600, and fatal is 5, giving
  // 1000.
  EXPECT_EQ(developer[1].level, 600);
  EXPECT_EQ(developer[1].name, QStringLiteral("task.service"));
  EXPECT_EQ(developer[1].error, QStringLiteral("ValidationError(VALIDATION_FAILED): bad <redacted>"));
  EXPECT_EQ(developer[2].level, 1000);
  EXPECT_EQ(developer[2].stackTrace, QStringLiteral("#0 main"));
}

TEST(LogLevelLabels, labelsFitFiveColumns) {
  const char *labels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(label(LogLevel(i)), QLatin1String(labels[i]));
    EXPECT_EQ(DeveloperLogSink::entryLevel(LogLevel(i)), i * 200);
  }
  EXPECT_EQ(toString(LogLevel::warning), QStringLiteral("LogLevel.warning"));
}

}  // namespace
}  // namespace ovra
