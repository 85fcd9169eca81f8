// The watch-ad card in each stage of its flow (idle, preparing, loading, counting down, confirming,
// rewarded, failed, pausing, done for today), on the light and the dark theme.

#include <QVBoxLayout>

#include "app/growth/ui/welfare/watch_ad_card.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace ads_sheets {

constexpr int kWatchAdSheetCardWidth = 520;

// Stacks one captioned card per stage in a single sheet, then a card that has no data yet. The
// flow states are written out by hand and the callbacks are empty, so no ad is requested and the
// stages don't advance from here.
QWidget *watchAdStages(Brightness brightness) {
  auto *frame = new GalleryFrame(QStringLiteral("看广告赚晶石 · 各阶段"), brightness);
  SpeedStoneRules rules;
  // The ladder has seven steps, the same number as the daily limit, so each of the day's ads has
  // its own reward.
  rules.adRewardLadder = {10, 8, 6, 5, 5, 4, 3};
  rules.adRewardDailyLimit = 7;
  AdRewardStatus twoWatched;
  twoWatched.rewarded = 2;
  twoWatched.dailyLimit = 7;
  // Copies the limit of 7 and raises the count to meet it, which leaves nothing to watch today;
  // twoWatched still has five to go.
  AdRewardStatus allWatched = twoWatched;
  allWatched.rewarded = 7;
  struct Stage {
    const char *caption;
    WatchAdFlowState flow;
    AdRewardStatus status;
  };
  // Some stages share a WelfareStage and differ elsewhere: "准备中" is idle with the last flag set,
  // "冷却" is success with 42 in the fourth field, and "今日已满" has the same flow as "空闲" but a
  // used-up status.
  const Stage stages[] = {
      {"空闲", {WelfareStage::idle, 0, {}, 0, false}, twoWatched},
      {"准备中", {WelfareStage::idle, 0, {}, 0, true}, twoWatched},
      {"获取会话", {WelfareStage::loading, 0, {}, 0, false}, twoWatched},
      {"倒计时", {WelfareStage::showing, 7, {}, 0, false}, twoWatched},
      {"确认中",
       {WelfareStage::verifying, 0, QStringLiteral("平台正在确认奖励，通常 30 秒内到账。"), 0, false},
       twoWatched},
      {"已到账", {WelfareStage::success, 0, {}, 0, false}, twoWatched},
      {"失败",
       {WelfareStage::failed, 0, QStringLiteral("广告渠道「gromore」尚未接入本版本客户端，请升级 App 后重试。"), 0,
        false},
       twoWatched},
      {"冷却", {WelfareStage::success, 0, {}, 42, false}, twoWatched},
      {"今日已满", {WelfareStage::idle, 0, {}, 0, false}, allWatched},
  };
  QVBoxLayout *section = frame->addStackSection(QStringLiteral("看广告赚晶石"));
  for (const Stage &stage : stages) {
    // The cards outlive the local rules, so a card has to take what it needs from this pointer
    // during the call.
    QWidget *card = buildWatchAdCard(&rules, stage.status, stage.flow, [] {});
    card->setFixedWidth(kWatchAdSheetCardWidth);  // as wide as in the welfare centre's column
    section->addWidget(captioned(card, QString::fromUtf8(stage.caption)));
  }
  QVBoxLayout *missing = frame->addStackSection(QStringLiteral("读取中"));
  // Null rules and an absent status stand for the time before either has been read.
  QWidget *withoutRules = buildWatchAdCard(nullptr, std::nullopt, WatchAdFlowState{}, [] {});
  withoutRules->setFixedWidth(kWatchAdSheetCardWidth);
  missing->addWidget(captioned(withoutRules, QStringLiteral("没有规则")));
  return frame;
}

}  // namespace ads_sheets

OVRA_GALLERY_PAGE("watch_ad_card_stages", [] { return ads_sheets::watchAdStages(Brightness::light); });
OVRA_GALLERY_PAGE("watch_ad_card_stages_dark", [] { return ads_sheets::watchAdStages(Brightness::dark); });

}  // namespace ovra::gallery
