#pragma once
// The task sections of the welfare centre: section cards with their rows, the daily chest, the newbie
// section, the invite row and the footer note.

#include "app/core/container/async_value.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QWidget>

#include <functional>
#include <set>
#include <vector>

namespace ovra {

// What every task view is handed by the page.
struct TaskViewActions {
  std::function<void(const GrowthTask &)> claim;
  std::function<void(const GrowthTask &)> go;  // the go button of a task's type
  const std::set<QString> *claiming = nullptr;
  const SpeedStoneRules *rules = nullptr;
};

QWidget *buildTaskSectionHeader(const QString &title, const QString &note);
QWidget *buildTaskRow(const GrowthTask &task, const TaskViewActions &actions);
// Loading, error (with retry) or the leading entry followed by the matching rows.
QWidget *buildTaskSection(const QString &title, const QString &note, const std::vector<GrowthTaskGroup> &groups,
                          QWidget *leading, const AsyncValue<std::vector<GrowthTask>> &tasks,
                          const TaskViewActions &actions, std::function<void()> retry);
// Null when the list holds no daily chest.
QWidget *buildDailyChestCard(const std::vector<GrowthTask> &tasks, const TaskViewActions &actions);
// Null when the section has nothing to show.
QWidget *buildNewbieSection(const std::vector<GrowthTask> &tasks, int windowDays, const TaskViewActions &actions);
QWidget *buildInviteFriendRow(const SpeedStoneRules *rules, std::function<void()> openInvites);
QWidget *buildTaskFooterNote();

}  // namespace ovra
