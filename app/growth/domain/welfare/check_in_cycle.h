#pragma once
// The reward cycle of the daily check-in as the card shows it, and the notice of a check-in's answer.

#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/welfare/welfare_notice.h"

#include <vector>

namespace ovra {

struct CheckInDay {
  int day = 1;
  bool isToday = false;
  bool isLast = false;
  int reward = 0;
  bool checked = false;

  bool operator==(const CheckInDay &) const = default;
};

struct CheckInCycle {
  int length = 7;       // the ladder's length, 7 without a ladder
  int today = 1;        // the cycle day held within 1..length
  int todayReward = 0;  // 0 beyond the ladder
  std::vector<CheckInDay> days;

  static CheckInCycle of(const CheckInStatus &status);
};

// "签到领 +R 晶石", "签到" or "今天已签 · 明天再来".
QString checkInButtonLabel(const CheckInStatus &status);
// "第 C 天领宝箱 A", or empty without a chest.
QString checkInChestNote(const CheckInStatus &status);

// The notice of a successful check-in.
WelfareNotice checkInSuccessNotice(const CheckInResult &result);

}  // namespace ovra
