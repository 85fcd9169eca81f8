/*
 * Builds the display lines for a growth level from its parsed record, with a substitute text where
 * the name, the next level or the perks are absent.
 */
#include "app/growth/domain/core/growth_level_texts.h"

#include "app/core/format.h"

#include <QStringList>

namespace ovra {

QString growthLevelTitle(const GrowthLevel &level) {
  return level.levelName.isEmpty() ? QStringLiteral("Lv%1").arg(level.level) : level.levelName;
}

QString growthNextLevelLine(const GrowthLevel &level) {
  if (!level.nextLevelGrowth) return QStringLiteral("已达到当前最高等级");
  // With 500 needed and 620 reached the difference is -120, shown as 0.
  const qint64 remaining = *level.nextLevelGrowth - level.growthValue;
  return QStringLiteral("距离下一等级还差 %1 成长值").arg(remaining < 1 ? 0 : remaining);
}

QString growthPerksLine(const GrowthLevelPerks &perks) {
  QStringList parts;
  // Zero and negative bonuses are left out.
  if (perks.capacityBonusBytes > 0) parts << QStringLiteral("容量 +") + Format::bytes(perks.capacityBonusBytes);
  if (perks.taskBonus > 0) parts << QStringLiteral("同时下载文件数 +%1").arg(perks.taskBonus);
  if (parts.isEmpty()) return QStringLiteral("当前等级暂无额外权益加成");
  return QStringLiteral("等级权益：") + parts.join(QStringLiteral(" · "));
}

}  // namespace ovra
