#include "app/growth/ui/welfare/reward_burst.h"

#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace ovra {
namespace {

WelfareNotice burstNotice() {
  return WelfareNotice{QStringLiteral("签到成功"), QStringLiteral("连续签到 7 天"), WelfareNoticeKind::reward, 42};
}

// The banner calls back once, with its own serial, when its 2.8 s have run, even if its animation is run
// to the end again; one taken down before its end never calls back; it never takes the mouse.
TEST(RewardBurstTest, CallsBackOnceWithItsSerialAndNeverWhenGoneEarly) {
  QWidget host;
  std::vector<int> done;
  auto *burst = new RewardBurst(
      burstNotice(), 7, [&done](int serial) { done.push_back(serial); }, &host);
  EXPECT_TRUE(burst->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(burst->animation()->duration(), RewardBurst::kDurationMs);
  EXPECT_EQ(RewardBurst::kDurationMs, 2800);
  burst->animation()->setCurrentTime(RewardBurst::kDurationMs - 1);
  EXPECT_TRUE(done.empty());
  burst->animation()->setCurrentTime(RewardBurst::kDurationMs);
  EXPECT_EQ(done, std::vector<int>{7});
  burst->animation()->start();
  burst->animation()->setCurrentTime(RewardBurst::kDurationMs);
  EXPECT_EQ(done, std::vector<int>{7});

  std::vector<int> early;
  auto gone = std::make_unique<RewardBurst>(
      burstNotice(), 8, [&early](int serial) { early.push_back(serial); }, &host);
  gone->animation()->setCurrentTime(RewardBurst::kDurationMs / 2);
  gone.reset();
  EXPECT_TRUE(early.empty());
}

}  // namespace
}  // namespace ovra
