#pragma once
// The growth programme's records as the service sends them. Every parser is lenient: a missing or
// mistyped field takes its default, so an answer never fails to read.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

struct GrowthLevelPerks {
  qint64 capacityBonusBytes = 0;
  int taskBonus = 0;
  int crystalBonusPct = 0;
  std::optional<int> nextLevelCrystalBonusPct;

  bool operator==(const GrowthLevelPerks &) const = default;
  static GrowthLevelPerks fromJson(const nlohmann::json &json);
};

// A source of growth value; read for completeness, kept by nobody.
struct GrowthValueRule {
  QString source;
  QString label;
  int amount = 0;

  static GrowthValueRule fromJson(const nlohmann::json &json);
};

struct GrowthLevel {
  int level = 1;
  QString levelName;
  qint64 growthValue = 0;
  std::optional<qint64> nextLevelGrowth;  // none at the top level
  double progressRatio = 0.0;             // 0..1, screens clamp it
  GrowthLevelPerks levelBenefits;

  static GrowthLevel fromJson(const nlohmann::json &json);
};

struct CheckInRules {
  std::vector<int> ladder;  // crystals per day of the cycle; its length is the cycle's
  int chestAmount = 0;      // crystals of the last day's chest; 0: no chest

  static CheckInRules fromJson(const nlohmann::json &json);
};

struct CheckInStatus {
  bool todayChecked = false;
  int continuousDays = 0;
  int cycleDay = 1;
  CheckInRules rules;

  static CheckInStatus fromJson(const nlohmann::json &json);
};

struct GrowthProfile {
  GrowthLevel level;
  CheckInStatus checkIn;

  static GrowthProfile fromJson(const nlohmann::json &json);
};

enum class GrowthTaskStatus { todo, processing, completed };
enum class GrowthTaskPeriod { daily, once };
enum class GrowthTaskGroup { daily, newbie, weekly, periodic };

// Exact, case-sensitive lookups of the wire values; none or no match gives the default.
GrowthTaskStatus growthTaskStatusFromWire(const nlohmann::json &value);
GrowthTaskPeriod growthTaskPeriodFromWire(const nlohmann::json &value);
GrowthTaskGroup growthTaskGroupFromWire(const nlohmann::json &value);

struct GrowthTaskReward {
  int growth = 0;
  qint64 capacityBytes = 0;
  int capacityDays = 0;
  int vipDays = 0;

  static GrowthTaskReward fromJson(const nlohmann::json &json);
};

struct GrowthTask {
  QString code;
  QString type;
  QString title;
  GrowthTaskPeriod period = GrowthTaskPeriod::daily;
  GrowthTaskGroup group = GrowthTaskGroup::daily;
  int target = 1;
  int progress = 0;
  GrowthTaskStatus status = GrowthTaskStatus::todo;
  GrowthTaskReward reward;
  bool claimable = false;
  bool claimed = false;
  int displayCrystal = 0;

  static GrowthTask fromJson(const nlohmann::json &json);
};

struct CheckInResult {
  int continuousDays = 0;
  int crystalAwarded = 0;
  int chestAwardedCrystal = 0;
  int bonusCrystal = 0;
  bool dailyCapReached = false;

  static CheckInResult fromJson(const nlohmann::json &json);
};

struct TaskClaimResult {
  bool alreadyClaimed = false;
  int growth = 0;
  int grantedCrystal = 0;
  int bonusCrystal = 0;
  int vipDays = 0;
  bool dailyCapReached = false;

  static TaskClaimResult fromJson(const nlohmann::json &json);
};

// The answer of an invite binding. Read for the log only: whether it counts as bound is decided by the
// caller.
struct InviteBindResult {
  bool bound = false;
  QString status;
  std::optional<QString> reason;

  static InviteBindResult fromJson(const nlohmann::json &json);
};

// The user's own invite code and the link to share it with.
struct InviteCodeInfo {
  QString code;
  QString shareUrl;

  bool operator==(const InviteCodeInfo &) const = default;
  static InviteCodeInfo fromJson(const nlohmann::json &json);
};

}  // namespace ovra
