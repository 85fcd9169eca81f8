#pragma once

#include "app/core/container/async_value.h"
#include "app/growth/domain/core/growth_records.h"

#include <QWidget>

#include <functional>

namespace ovra {

// "每日签到": the streak, the chest note, the day strip and the check-in button ("growth_check_in");
// a loading card while no profile was ever there.
QWidget *buildCheckInCard(const AsyncValue<GrowthProfile> &profile, bool checkingIn, std::function<void()> onCheckIn);

}  // namespace ovra
