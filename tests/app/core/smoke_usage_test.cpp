/*
 * Uses the logger, a capturing sink and runGuarded together as ordinary callers would, checking
 * the recorded log data and a plain result.
 */
#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/run_guarded.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

namespace ovra {

QCoro::Task<int> smokeFails() {
  throw DatabaseError(QStringLiteral("db"));
  co_return 1;
}

TEST(CoreSmoke, typicalCallSitesCompile) {
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::info, {sink});
  AppLogger log(QStringLiteral("task.service"));
  const QString id = QStringLiteral("t1");
  log.info(QStringLiteral("task added"), {{"taskId", id}, {"files", 3}});
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].data.dump(), R"({"taskId":"t1","files":3})");
  Result<int> r = runGuarded([] { return 3; });
  EXPECT_EQ(r.value(), 3);
  // The exception from smokeFails belongs to the task, so this statement does not throw.
  auto task = runGuarded([]() -> QCoro::Task<int> { return smokeFails(); }, QStringLiteral("op"));
  testing::FakeClock clock;
  // The logger setup is static and would outlive the test, so it is replaced here.
  AppLogger::configure(LogLevel::info);
}

}  // namespace ovra
