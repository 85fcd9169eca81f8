/*
 * Provokes two failures, a timer callback that throws and a view builder that throws, and checks
 * that each is reported exactly once, under the label "zone" or "qt", while the caller carries on.
 */
#include "app/shell/entry/error_hooks.h"
#include "support/clock/fake_clock.h"
#include "support/uncaught_error_log.h"

#include <gtest/gtest.h>

#include <memory>

namespace ovra::error_hooks_test {

class ErrorHooksTest : public testing::UncaughtErrorLogTest {};

TEST_F(ErrorHooksTest, ATimerCallbackThatThrowsIsReportedAndTheNextTickStillRuns) {
  testing::FakeClock clock;
  int ticks = 0;
  auto timer = clock.periodic(std::chrono::seconds(1), guardedCallback([&ticks] {
                                // Advancing 2 s runs the ticks at 1 s and 2 s; a count of 2 means
                                // the throw in the first did not end the periodic timer.
                                if (++ticks == 1) throw std::runtime_error("first tick fails");
                              }));
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(ticks, 2);
  expectOneUncaught(QStringLiteral("zone"));
}

TEST_F(ErrorHooksTest, AViewThatFailsToBuildIsReplacedByThePlaceholder) {
  std::unique_ptr<QWidget> view(buildViewGuarded([]() -> QWidget * { throw std::runtime_error("layout broke"); }));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->objectName(), QStringLiteral("build_error_placeholder"));
  EXPECT_EQ(qobject_cast<QLabel *>(view.get())->text(), QStringLiteral("页面加载失败，请返回后重试。"));
  expectOneUncaught(QStringLiteral("qt"));

  // A null from the builder counts as a failed build as well, although nothing was thrown.
  std::unique_ptr<QWidget> nothing(buildViewGuarded([]() -> QWidget * { return nullptr; }));
  EXPECT_EQ(nothing->objectName(), QStringLiteral("build_error_placeholder"));
}

}  // namespace ovra::error_hooks_test
