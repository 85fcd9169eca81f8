#include "app/core/capturing_log_sink.h"
#include "app/shell/entry/error_hooks.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace ovra::error_hooks_test {

class ErrorHooksTest : public ::testing::Test {
protected:
    void SetUp() override { AppLogger::configure(LogLevel::debug, {sink}); }
    void TearDown() override { AppLogger::configure(LogLevel::info); }

    void expectOneUncaught(const QString& source)
    {
        const auto records = sink->find(QStringLiteral("uncaught error(") + source + QLatin1Char(')'), QStringLiteral("diagnostics"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().level, LogLevel::error);
        EXPECT_EQ(records.front().data.value("source", ""), source.toStdString());
    }

    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
};

QCoro::Task<int> failAfterTimer(TimerSource* timers)
{
    co_await sleepFor(*timers, std::chrono::milliseconds(50));
    throw std::runtime_error("late failure");
}

TEST_F(ErrorHooksTest, DetachedWorkThatThrowsAfterASuspensionIsReportedFromTheZone)
{
    testing::FakeClock clock;
    const int pendingBefore = pendingDetachedWork();
    spawnGuarded(failAfterTimer(&clock));
    EXPECT_TRUE(sink->find(QStringLiteral("uncaught error(zone)")).empty());
    EXPECT_EQ(pendingDetachedWork(), pendingBefore + 1) << "suspended work is listed as pending";
    clock.advance(std::chrono::milliseconds(50));
    expectOneUncaught(QStringLiteral("zone"));
    EXPECT_EQ(pendingDetachedWork(), pendingBefore) << "work that ended in a failure is still taken off the list";
}

TEST_F(ErrorHooksTest, ATimerCallbackThatThrowsIsReportedAndTheNextTickStillRuns)
{
    testing::FakeClock clock;
    int ticks = 0;
    auto timer = clock.periodic(std::chrono::seconds(1), guardedCallback([&ticks] {
        if (++ticks == 1) throw std::runtime_error("first tick fails");
    }));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(ticks, 2);
    expectOneUncaught(QStringLiteral("zone"));
}

TEST_F(ErrorHooksTest, AViewThatFailsToBuildIsReplacedByThePlaceholder)
{
    std::unique_ptr<QWidget> view(buildViewGuarded([]() -> QWidget* { throw std::runtime_error("layout broke"); }));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), QStringLiteral("build_error_placeholder"));
    EXPECT_EQ(qobject_cast<QLabel*>(view.get())->text(), QStringLiteral("页面加载失败，请返回后重试。"));
    expectOneUncaught(QStringLiteral("qt"));

    std::unique_ptr<QWidget> nothing(buildViewGuarded([]() -> QWidget* { return nullptr; }));
    EXPECT_EQ(nothing->objectName(), QStringLiteral("build_error_placeholder"));
}

} // namespace ovra::error_hooks_test
