#pragma once
// The views of the benefits page: the crystal header, the product card, the active-benefit grid and the
// rules card.

#include "app/growth/domain/crystals/active_benefits.h"
#include "app/growth/domain/crystals/speed_stone_records.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace ovra {

QWidget *buildCrystalBalanceHeader(int balance, int todayEarned, std::function<void()> goToMall);
QWidget *buildBenefitProductCard(const BenefitProduct &product, int balance, bool busy, std::optional<int> owned,
                                 std::optional<QString> labelOverride, std::function<void()> exchange);
QWidget *buildActiveBenefitGrid(const std::vector<ActiveBenefit> &benefits);
QWidget *buildCrystalRulesCard(const std::vector<CrystalRewardRule> &rules, const std::vector<int> &ladder, int chest);
QWidget *buildSectionTitle(const QString &title, const QString &subtitle);
QWidget *buildEmptyNote(const QString &text, const QString &key);

}  // namespace ovra
