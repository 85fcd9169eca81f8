#pragma once
// How the welfare centre presents growth tasks: icons, tones, status lines, buttons, the two chests,
// the newbie section's figures and the notice of a claim. Pure functions over the records.

#include "app/core/app_error.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/growth/domain/welfare/welfare_notice.h"
#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/tones.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace ovra {

// A task whose upper-cased type ends with "_CHEST".
bool isChestTask(const GrowthTask &task);
AppIconRef taskIconFor(const GrowthTask &task);
V3Tone::Value taskToneFor(const GrowthTask &task);
double taskProgressFraction(const GrowthTask &task);

// The status line: the main text, an amber tail after it, and an optional second line ("完成再领 " with an
// amber tail). Texts are plain.
struct TaskStatusLine {
  QString text;
  QString amber;  // shown after text, in amber
  bool wholeLineAmber = false;
  QString secondText;   // "完成再领 "
  QString secondAmber;  // "+N 晶石"

  bool operator==(const TaskStatusLine &) const = default;
};
TaskStatusLine taskStatusLine(const GrowthTask &task, const SpeedStoneRules *rules);
std::optional<QString> downloadRewardNote(const GrowthTask &task, const SpeedStoneRules *rules);

enum class TaskGoAction { none, checkIn, openInvites, switchToTransfer, switchToHome, reportLaunch };
TaskGoAction taskGoAction(const GrowthTask &task);
QString taskGoLabel(const GrowthTask &task);
bool hasNothingToClaim(const GrowthTask &task);
QString taskClaimLabel(const GrowthTask &task);

const CrystalRewardRule *findInviteRewardRule(const SpeedStoneRules *rules);
QString inviteRewardLine(const SpeedStoneRules *rules);

// The task sections show their groups, never chests, watch-ad or invite tasks.
bool taskSectionIncludes(const GrowthTask &task, const std::vector<GrowthTaskGroup> &groups);

// The daily chest card's figures; none when the list holds no daily chest.
struct DailyChestFigures {
  GrowthTask chest;
  int target = 0;
  int progress = 0;  // held within 0..target
  QString subtitle;
  QString summary;
  QString pendingLabel;  // the pill while not claimable
  QString openLabel;     // "开宝箱" or "开宝箱 +R"
};
std::optional<DailyChestFigures> dailyChestFigures(const std::vector<GrowthTask> &tasks);

struct NewbieFigures {
  std::vector<GrowthTask> rows;  // not claimed, no chests
  int done = 0;
  int total = 0;
  std::optional<GrowthTask> chest;
  QString line;          // "W 天内 …"
  QString chestPending;  // "再完成 N 个"
  bool visible = false;
};
NewbieFigures newbieFigures(const std::vector<GrowthTask> &tasks, int windowDays);

// The notice of a claim's answer.
WelfareNotice claimSuccessNotice(const GrowthTask &task, const TaskClaimResult &result);
// The service's claim refusals in Chinese; anything else the app's usual text.
QString taskClaimErrorMessage(const AppError &error);

}  // namespace ovra
