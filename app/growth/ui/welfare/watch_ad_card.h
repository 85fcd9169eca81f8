#pragma once

#include "app/growth/domain/welfare/watch_ad_figures.h"

#include <QWidget>

#include <functional>

namespace ovra {

// "看广告赚晶石": today's count, the next reward, the button of the watch-ad flow and the tier chips.
QWidget *buildWatchAdCard(const SpeedStoneRules *rules, const std::optional<AdRewardStatus> &status,
                          const WatchAdFlowState &flow, std::function<void()> onWatch);

}  // namespace ovra
