#pragma once
// What the watch-ad card computes from the crystal rules, today's ad reward status and the flow's state.

#include "app/growth/domain/ads/ad_records.h"
#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/growth/domain/welfare/welfare_notice.h"

#include <optional>
#include <vector>

namespace ovra {

// The flow's state as the card receives it.
struct WatchAdFlowState {
  WelfareStage stage = WelfareStage::idle;
  int showingSeconds = 0;
  QString message;
  int cooldownSeconds = 0;
  bool preparing = false;

  bool busy() const {
    return stage == WelfareStage::loading || stage == WelfareStage::showing || stage == WelfareStage::verifying;
  }
};

struct WatchAdFigures {
  std::vector<int> ladder;
  int limit = 0;
  int watched = 0;
  int next = 0;
  bool rulesMissing = true;
  bool doneToday = false;
  bool coolingDown = false;
  bool canWatch = false;

  static WatchAdFigures of(const SpeedStoneRules *rules, const std::optional<AdRewardStatus> &status,
                           const WatchAdFlowState &flow);
};

QString watchAdStatusLine(const WatchAdFigures &figures, const WatchAdFlowState &flow);
QString watchAdButtonLabel(const WatchAdFigures &figures, const WatchAdFlowState &flow);

// The tier chips in rows of at most four, each entry an index into the ladder.
std::vector<std::vector<int>> watchAdTierRows(int ladderLength);

}  // namespace ovra
