#pragma once
// The welfare centre's header on the brand gradient: the title row with the rules sheet, the crystal
// card, the level strip and the benefit categories row.

#include "app/core/container/async_value.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace ovra {

// "我的晶石" and "今日已赚" with the button "去兑换"; spinners while the balance loads or reloads.
QWidget *buildCrystalCard(const AsyncValue<SpeedStoneBalance> &balance, std::function<void()> openBenefits);
// Nothing (null) while no level is known.
QWidget *buildLevelStrip(const AsyncValue<GrowthProfile> &profile);
// Four tiles, one per kind, each with the price of the first product of its kind.
QWidget *buildBenefitKindRow(const std::vector<BenefitProduct> &products, std::function<void()> openBenefits);
// The first matching product's cost (scene upper-cased), 0 without one.
int benefitKindPrice(const std::vector<BenefitProduct> &products, const QString &code);
// "福利中心" and the "规则" button that opens the rules sheet.
QWidget *buildWelfareTitleRow(QWidget *menuButton, std::function<void()> openRules);
// The rules sheet's content: "福利规则" and the four numbered lines.
QWidget *buildWelfareRules();

}  // namespace ovra
