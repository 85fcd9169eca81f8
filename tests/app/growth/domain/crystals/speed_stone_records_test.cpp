/*
 * Feeds small JSON values and texts straight to the parsers, without a service or fixture. The
 * common rule is leniency: a missing, null or wrongly typed field falls back to a default, and an
 * unusable list element is dropped, so that one bad field does not cost the whole record. The last
 * test turns errors into user texts, where matching is strict and everything unmatched goes to the
 * app's general message.
 */
#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/growth/domain/crystals/speed_stone_error_message.h"

#include "app/core/user_messages.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using J = nlohmann::json;

TEST(SpeedStoneRulesTest, KeyPairsAndSignInBlockFallBackAsDocumented) {
  // The camelCase key wins over the snake_case one, and null counts as absent: 7 beside 5 reads 7,
  // null beside 5 reads 5.
  EXPECT_EQ(SpeedStoneRules::fromJson({{"download_reward", 5}}).downloadReward, 5);
  EXPECT_EQ(SpeedStoneRules::fromJson({{"downloadReward", 7}, {"download_reward", 5}}).downloadReward, 7);
  EXPECT_EQ(SpeedStoneRules::fromJson({{"downloadReward", nullptr}, {"download_reward", 5}}).downloadReward, 5);

  // No block, an array and a text are all treated as a block without content.
  for (const J &rules : {J::object(), J{{"signIn", J::array({1, 2})}}, J{{"signIn", "x"}}}) {
    const auto parsed = SpeedStoneRules::fromJson(rules);
    EXPECT_TRUE(parsed.signInLadder.empty()) << rules.dump();
    EXPECT_EQ(parsed.signInChest, 0) << rules.dump();
  }
  const auto parsed = SpeedStoneRules::fromJson({{"signIn", {{"ladder", {10, "x", 20}}, {"chest", 30}}},
                                                 {"ad_reward_ladder", {5, 4}},
                                                 {"products", J::array({1, {{"code", "p"}, {"cost", "12"}}})}});
  // The "x" is left out instead of becoming 0, so later steps move up: {10, "x", 20} gives two
  // steps.
  EXPECT_EQ(parsed.signInLadder, (std::vector<int>{10, 20}));
  EXPECT_EQ(parsed.signInChest, 30);
  EXPECT_EQ(parsed.adRewardLadder, (std::vector<int>{5, 4}));
  ASSERT_EQ(parsed.products.size(), 1u);  // the bare number is dropped
  EXPECT_EQ(parsed.products[0].cost, 12);
  // A missing value stays empty and can be told apart from a real 0.
  EXPECT_FALSE(parsed.products[0].value.has_value());
}

TEST(SpeedStoneRulesTest, RewardRuleIsEnabledUnlessSaidOtherwise) {
  EXPECT_TRUE(CrystalRewardRule::fromJson(J::object()).enabled);
  // The default of true is for a missing key; the text "no" and the number 0 both read as false.
  EXPECT_FALSE(CrystalRewardRule::fromJson({{"enabled", "no"}}).enabled);
  EXPECT_FALSE(CrystalRewardRule::fromJson({{"enabled", 0}}).enabled);
}

TEST(SpeedStoneTransactionTest, TypeLookupUpperCasesAndFallsBackToUnknown) {
  const std::vector<std::pair<J, SpeedStoneTransactionType>> cases = {
      {"sign_in", SpeedStoneTransactionType::signIn},     {"RETURN", SpeedStoneTransactionType::returnReward},
      {"bonus", SpeedStoneTransactionType::unknown},      {nullptr, SpeedStoneTransactionType::unknown},
      {"VIP_DAILY", SpeedStoneTransactionType::vipDaily},
  };
  // The wire text is upper-cased before the lookup, so "sign_in" matches, while an unlisted name
  // and null both end as unknown.
  for (const auto &[wire, type] : cases)
    EXPECT_EQ(SpeedStoneTransaction::fromJson({{"type", wire}}).type, type) << wire.dump();
  EXPECT_EQ(SpeedStoneTransaction::fromJson(J::object()).type, SpeedStoneTransactionType::unknown);
  EXPECT_EQ(speedStoneTransactionTypeLabel(SpeedStoneTransactionType::subtitleTranslate), QStringLiteral("字幕翻译"));
  // A missing time becomes the epoch in UTC, a fixed value that is still a valid date.
  EXPECT_EQ(SpeedStoneTransaction::fromJson(J::object()).createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

TEST(SpeedStoneExchangeOrderTest, DefaultsToSuccessWithoutCompletionTime) {
  const auto order = SpeedStoneExchangeOrder::fromJson({{"productName", "卡"}});
  EXPECT_EQ(order.status, QStringLiteral("SUCCESS"));
  // A status of SUCCESS does not promise a completion time, so readers must check for it.
  EXPECT_FALSE(order.completedAt.has_value());
  EXPECT_FALSE(order.duplicate);
}

TEST(ByteCountTest, OnlyDecimalDigitsCount) {
  // This is 50 × 1024³, well beyond 32 bits, so the count has to stay 64-bit.
  EXPECT_EQ(parseByteCount(QStringLiteral("53687091200")), 53687091200LL);
  // One foreign character voids the whole text: "1e9" gives 0, not the leading 1, and a leading
  // space is not trimmed.
  for (const auto &text : {QStringLiteral("-5"), QStringLiteral("1e9"), QStringLiteral(" 12"), QString()})
    EXPECT_EQ(parseByteCount(text), 0) << text.toStdString();
  EXPECT_EQ(parseByteCount(std::nullopt), 0);
}

TEST(SpeedStoneErrorMessageTest, CrystalCodesAreMatchedExactly) {
  // Kind, message and status are the same for every case, so only the code can decide the text.
  const auto api = [](const char *code) {
    return ApiError(AppErrorCode::conflict, QStringLiteral("x"), 409, QString::fromLatin1(code));
  };
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"SPEED_STONE_INSUFFICIENT", "极速晶石不足，先去做任务或看广告攒一些"},
      {"SPEED_STONE_EXCHANGE_FAILED", "兑换失败，晶石已退回余额"},
      {"ACCELERATE_CARD_INSUFFICIENT", "加速卡不足，去福利中心兑换"},
  };
  for (const auto &[code, text] : cases) EXPECT_EQ(speedStoneErrorMessage(api(code)), QString::fromUtf8(text)) << code;

  // Another case, another code or another kind of failure: the app's usual text.
  const ApiError lower = api("speed_stone_insufficient");
  EXPECT_EQ(speedStoneErrorMessage(lower), userMessageFor(lower));
  // Guards the check above, which would also pass if the general text were the crystal text.
  EXPECT_NE(speedStoneErrorMessage(lower), QStringLiteral("极速晶石不足，先去做任务或看广告攒一些"));
  const auto offline = AppError::create(AppErrorCode::networkOffline, QStringLiteral("offline"));
  EXPECT_EQ(speedStoneErrorMessage(offline), userMessageFor(offline));
}

}  // namespace
}  // namespace ovra
