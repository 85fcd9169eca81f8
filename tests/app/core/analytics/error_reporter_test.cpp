/*
 * Feeds thrown values to the static ErrorReporter functions and checks what comes out: a type, a
 * code and a redacted summary, a log record tagged "diagnostics", and analytics events once a
 * track hook is installed. The hooks and the logger are process-wide state, so the fixture resets
 * both around each test and points the logger at a capturing sink. A test installs hooks if it
 * needs them, reports an error, then compares diagnostics() for the log side with tracked_ for the
 * event side.
 */
#include "app/core/analytics/error_reporter.h"
#include "app/core/analytics/analytics_hooks.h"
#include "app/core/app_error.h"
#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace ovra {
namespace {

// Goes through ErrorReporter::thrown so that the concrete class survives: errorTypeOf later sees
// "NetworkError" for a timeout code and not just the AppError base.
std::exception_ptr appErrorOf(AppErrorCode code, const QString &message) {
  return ErrorReporter::thrown(AppError::create(code, message));
}

// One call of the track hook. The list keeps call order, which lets tests check which event was
// sent first.
struct TrackedEvent {
  QString name;
  EventPropertyMap properties;
};

class ErrorReporterTest : public ::testing::Test {
 protected:
  // Hooks are cleared before the test body as well, so it starts in the state before consent
  // whatever ran earlier in the process. Level trace keeps the logger from filtering out a record
  // by its level.
  void SetUp() override {
    AnalyticsHooks::clearForTesting();
    sink_ = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::trace, {sink_});
  }
  // The track hook installed by installHooks holds a raw pointer to this fixture, so it has to be
  // removed before the fixture is destroyed. The logger is then configured again without the
  // capturing sink.
  void TearDown() override {
    AnalyticsHooks::clearForTesting();
    AppLogger::configure(LogLevel::info);
  }

  // What the consented start would install: events go to a list, the route is fixed.
  void installHooks(std::optional<QString> route) {
    AnalyticsHooks::installTrackHook([this](const QString &name, const EventPropertyMap &properties) {
      tracked_.push_back({name, properties});
    });
    // The route is captured by value because the hook outlives this call. Passing nullopt models a
    // hook that is installed but knows no route, which differs from having no hook.
    AnalyticsHooks::installRouteHook([route] { return route; });
  }

  // Narrows the captured records to the reporter's own tag, so an unrelated log line cannot upset
  // the counts. Records stay in the order they were logged.
  std::vector<LogRecord> diagnostics() const {
    std::vector<LogRecord> out;
    for (const auto &record : sink_->records()) {
      if (record.tag == QStringLiteral("diagnostics")) out.push_back(record);
    }
    return out;
  }

  // Shared with the logger, which writes to it while the fixture reads it back.
  std::shared_ptr<CapturingLogSink> sink_;
  std::vector<TrackedEvent> tracked_;
};

// The limit counts the text without the ellipsis: 300 characters pass unchanged, while 301 become
// 300 plus U+2026, so the result is again 301 long. An empty message gives nullopt, not an empty
// string.
TEST_F(ErrorReporterTest, SummaryIsRedactedThenCutAt300) {
  const QString exact(300, u'x');
  const QString longer(301, u'y');
  const auto summary = [](const QString &text) {
    return ErrorReporter::summaryOf(std::make_exception_ptr(std::runtime_error(text.toStdString())));
  };
  EXPECT_EQ(summary(exact), exact);
  EXPECT_EQ(summary(longer), QString(300, u'y') + QChar(0x2026));
  EXPECT_EQ(summary(longer)->size(), 301);
  EXPECT_EQ(summary(QString()), std::nullopt);

  // The magnet link sits across the cut: redacting after cutting would leak its first part.
  const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=secret");
  // The 280 letters and the space put the link at index 281, so a cut at 300 on the raw text would
  // keep its first 19 characters, "magnet:?xt=urn:btih". The ten-character marker fits at 281 to
  // 290 and survives the cut.
  const auto cut = summary(QString(280, u'a') + QStringLiteral(" ") + magnet);
  ASSERT_TRUE(cut.has_value());
  EXPECT_FALSE(cut->contains(QStringLiteral("magnet"), Qt::CaseInsensitive));
  EXPECT_FALSE(cut->contains(QStringLiteral("0123456789abcdef")));
  EXPECT_TRUE(cut->contains(QStringLiteral("<redacted>")));
}

// A thrown value need not derive from std::exception. For an int the type is still named, the code
// falls back to UNKNOWN, and the summary is built from the type name because there is no message
// to read.
TEST_F(ErrorReporterTest, TypeAndCodeOfAnyThrownValue) {
  EXPECT_EQ(ErrorReporter::errorTypeOf(appErrorOf(AppErrorCode::networkTimeout, QStringLiteral("请求超时"))),
            QStringLiteral("NetworkError"));
  EXPECT_EQ(ErrorReporter::errorCodeOf(appErrorOf(AppErrorCode::networkTimeout, QStringLiteral("请求超时"))),
            QStringLiteral("NETWORK_TIMEOUT"));
  EXPECT_EQ(ErrorReporter::errorTypeOf(std::make_exception_ptr(std::out_of_range("x"))),
            QStringLiteral("std::out_of_range"));
  EXPECT_EQ(ErrorReporter::errorTypeOf(std::make_exception_ptr(42)), QStringLiteral("int"));
  EXPECT_EQ(ErrorReporter::errorCodeOf(std::make_exception_ptr(42)), QStringLiteral("UNKNOWN"));
  EXPECT_EQ(ErrorReporter::summaryOf(std::make_exception_ptr(42)), QStringLiteral("Instance of 'int'"));
}

TEST_F(ErrorReporterTest, LogsFieldsInOrderWithoutTheErrorObject) {
  // An event name is passed, but no track hook is installed, so the log record is the outcome
  // checked here. The explicit PLAYER_FAILED is used for the code, since a plain runtime_error
  // carries none.
  ErrorReporter::report(std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("player_error"),
                        QStringLiteral("playback failed"), QStringLiteral("/player"), QStringLiteral("open"),
                        QStringLiteral("#0 main"), QStringLiteral("PLAYER_FAILED"));
  const auto records = diagnostics();
  ASSERT_EQ(records.size(), 1u);
  const LogRecord &record = records[0];
  EXPECT_EQ(record.message, QStringLiteral("playback failed"));
  EXPECT_EQ(record.level, LogLevel::warning);
  // Comparing the dumped text fixes the key order as well as the values.
  EXPECT_EQ(record.data.dump(),
            R"({"route":"/player","source":"open","errorType":"std::runtime_error","errorCode":"PLAYER_FAILED",)"
            R"("summary":"boom"})");
  EXPECT_FALSE(record.error.isPresent());
  EXPECT_EQ(record.stackTrace, QStringLiteral("#0 main"));
}

TEST_F(ErrorReporterTest, BeforeConsentOnlyLogsAndTakesRouteFromCaller) {
  ErrorReporter::reportPageError(appErrorOf(AppErrorCode::notFound, QStringLiteral("没有")), QStringLiteral("/cloud"));
  ErrorReporter::reportPageError(appErrorOf(AppErrorCode::notFound, QStringLiteral("没有")), std::nullopt);
  const auto records = diagnostics();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data.value("route", ""), "/cloud");
  // An unknown route leaves the key out altogether; it is not logged as null or as an empty
  // string.
  EXPECT_FALSE(records[1].data.contains("route"));
  EXPECT_EQ(ErrorReporter::currentRoute(), std::nullopt);
  EXPECT_TRUE(tracked_.empty());
}

// One report fans out: the page entry comes first, then a second one because the code is
// databaseFailure. The caller gives no route, so both events take "/transfer" from the route hook.
TEST_F(ErrorReporterTest, DatabasePageErrorGivesTwoEntriesAndTwoEvents) {
  installHooks(QStringLiteral("/transfer"));
  ErrorReporter::reportPageError(appErrorOf(AppErrorCode::databaseFailure, QStringLiteral("数据库错误")), std::nullopt);

  const auto records = diagnostics();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, QStringLiteral("page load failed"));
  EXPECT_EQ(records[1].message, QStringLiteral("database failed"));
  ASSERT_EQ(tracked_.size(), 2u);
  EXPECT_EQ(tracked_[0].name, QStringLiteral("page_load_error"));
  EXPECT_EQ(tracked_[1].name, QStringLiteral("database_error"));
  for (const auto &event : tracked_) {
    // Events carry less than the log: no summary and no error type. The code's key is also spelled
    // error_code here, against errorCode in the log.
    EXPECT_EQ(event.properties.dump(), R"({"route":"/transfer","source":"page","error_code":"DATABASE_FAILURE"})");
  }
}

TEST_F(ErrorReporterTest, ExplicitCodeWinsAndReportsCarryTheirFixedSources) {
  installHooks(std::nullopt);
  // With a null error the reporter supplies its own runtime_error, which is why the record below
  // shows that type and the summary "download failed". The code comes from the explicit argument.
  ErrorReporter::reportDownloadError(nullptr, QStringLiteral("runtime"), QStringLiteral("TORRENT_TASK_FAILED"));
  ErrorReporter::reportBootstrapFailure(appErrorOf(AppErrorCode::databaseFailure, QStringLiteral("打不开")),
                                        QStringLiteral("#0 open"));
  // The first nullopt is the event name, so this report is logged but not tracked. The last
  // argument replaces the default warning level seen in the earlier test.
  ErrorReporter::report(std::make_exception_ptr(std::runtime_error("x")), std::nullopt,
                        QStringLiteral("uncaught error(zone)"), std::nullopt, QStringLiteral("zone"), {}, std::nullopt,
                        LogLevel::error);

  const auto records = diagnostics();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].data.dump(),
            R"({"source":"runtime","errorType":"std::runtime_error","errorCode":"TORRENT_TASK_FAILED",)"
            R"("summary":"download failed"})");
  EXPECT_EQ(records[1].data.value("source", ""), "bootstrap");
  EXPECT_EQ(records[1].data.value("errorCode", ""), "DATABASE_FAILURE");
  EXPECT_EQ(records[1].stackTrace, QStringLiteral("#0 open"));
  EXPECT_EQ(records[2].level, LogLevel::error);
  EXPECT_EQ(records[2].data.value("errorCode", ""), "UNKNOWN");

  // The uncaught-error report names no event, so only two events were tracked.
  ASSERT_EQ(tracked_.size(), 2u);
  EXPECT_EQ(tracked_[0].name, QStringLiteral("download_error"));
  EXPECT_EQ(tracked_[0].properties.dump(), R"({"source":"runtime","error_code":"TORRENT_TASK_FAILED"})");
  EXPECT_EQ(tracked_[1].name, QStringLiteral("database_error"));
}

TEST_F(ErrorReporterTest, FailingHooksNeverBreakTheReport) {
  // Both hooks throw, which must not reach the caller or cost the log record. The failed route
  // lookup is treated like an unknown route, and a plain runtime_error has no database code, so
  // one record is expected.
  AnalyticsHooks::installTrackHook([](const QString &, const EventPropertyMap &) { throw std::runtime_error("hook"); });
  AnalyticsHooks::installRouteHook([]() -> std::optional<QString> { throw std::runtime_error("router not ready"); });
  EXPECT_NO_THROW(ErrorReporter::reportPageError(std::make_exception_ptr(std::runtime_error("x")), std::nullopt));
  const auto records = diagnostics();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].data.contains("route"));
}

}  // namespace
}  // namespace ovra
