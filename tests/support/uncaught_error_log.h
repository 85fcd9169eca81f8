#pragma once
// A fixture that captures the log (debug and up) while a test runs, and checks the one report of an
// error nobody caught.

#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"

#include <gtest/gtest.h>

#include <memory>

namespace ovra::testing {

class UncaughtErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::configure(LogLevel::debug, {sink}); }
  void TearDown() override { AppLogger::configure(LogLevel::info); }

  // Exactly one "uncaught error(<source>)" record, at error level, naming its source.
  void expectOneUncaught(const QString &source) {
    const auto records =
        sink->find(QStringLiteral("uncaught error(") + source + QLatin1Char(')'), QStringLiteral("diagnostics"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().level, LogLevel::error);
    EXPECT_EQ(records.front().data.value("source", ""), source.toStdString());
  }

  std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
};

}  // namespace ovra::testing
