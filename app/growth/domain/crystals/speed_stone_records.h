#pragma once
// The crystal wallet's records as the service sends them. Every reader is lenient: a missing or
// mistyped field takes its default, so a reply never fails to read.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

// How crystals are earned: one source with its label and amount.
struct CrystalRewardRule {
  QString source;
  QString label;
  int amount = 0;
  bool enabled = true;
  std::optional<QString> mode;

  static CrystalRewardRule fromJson(const nlohmann::json &json);
};

// One product of the exchange mall.
struct BenefitProduct {
  QString code;
  QString name;
  QString scene;  // "ACCELERATE", "CONCURRENT", "CAPACITY" or "VIP"
  int cost = 0;
  std::optional<int> value;
  std::optional<int> durationMinutes;
  std::optional<QString> capacityBytes;  // decimal digits
  std::optional<int> days;
  std::optional<int> vipDays;
  std::optional<QString> description;

  static BenefitProduct fromJson(const nlohmann::json &json);
};

struct SpeedStoneRules {
  std::vector<CrystalRewardRule> rewards;
  std::vector<BenefitProduct> products;
  int downloadReward = 0;
  std::vector<int> signInLadder;
  int signInChest = 0;
  std::vector<int> adRewardLadder;
  int adRewardDailyLimit = 0;

  static SpeedStoneRules fromJson(const nlohmann::json &json);
};

struct SpeedStoneBalance {
  int balance = 0;
  int todayEarned = 0;

  static SpeedStoneBalance fromJson(const nlohmann::json &json);
};

enum class SpeedStoneTransactionType {
  register_,
  signIn,
  watchAd,
  invite,
  task,
  exchange,
  manual,
  chest,
  vipDaily,
  returnReward,
  subtitleTranslate,
  unknown,
};

// The wire code ("SIGN_IN") and the Chinese label of a ledger cause.
QString speedStoneTransactionTypeCode(SpeedStoneTransactionType type);
QString speedStoneTransactionTypeLabel(SpeedStoneTransactionType type);
// Upper-cases the text and finds the cause with that code; anything else is unknown.
SpeedStoneTransactionType speedStoneTransactionTypeFromWire(const nlohmann::json &value);

struct SpeedStoneTransaction {
  int amount = 0;
  SpeedStoneTransactionType type = SpeedStoneTransactionType::unknown;
  QDateTime createdAt;
  std::optional<QString> description;

  static SpeedStoneTransaction fromJson(const nlohmann::json &json);
};

struct SpeedStoneExchangeOrder {
  QString productName;
  int cost = 0;
  QString status = QStringLiteral("SUCCESS");
  bool duplicate = false;
  std::optional<QDateTime> completedAt;

  static SpeedStoneExchangeOrder fromJson(const nlohmann::json &json);
};

struct EntitlementBenefit {
  QString type;  // "SPEED_UP", "CAPACITY", "CONCURRENCY" …
  double value = 0;
  QString unit;  // "MINUTE", "COUNT", "BYTE", "DAY" …
  std::optional<int> remainingSeconds;

  static EntitlementBenefit fromJson(const nlohmann::json &json);
};

struct EntitlementSummary {
  bool vip = false;
  std::optional<QDateTime> membershipExpireAt;
  int concurrent = 0;
  std::vector<EntitlementBenefit> benefits;
  QStringList sources;

  static EntitlementSummary fromJson(const nlohmann::json &json);
};

// The answer of the daily acceleration-card claim, read once here for every caller.
struct DailyCardClaim {
  int cards = 0;    // cards the user holds now
  int granted = 0;  // cards this claim added

  static DailyCardClaim fromJson(const nlohmann::json &json);
};

// A byte count sent as decimal text; anything but digits gives 0.
qint64 parseByteCount(const std::optional<QString> &text);

}  // namespace ovra
