/*
 * Turns mall products, reward rules and times into the texts and looks the benefits page shows.
 * The functions keep no state and depend on their arguments alone. A product's scene code steers
 * most of them: the filter list, the icon and the description compare the same exact,
 * case-sensitive codes, so a new kind has to be added in each. Codes they don't know still get a
 * neutral icon and the product's own description.
 */
#include "app/growth/ui/crystals/benefit_texts.h"

#include "app/core/format.h"

namespace ovra {

const std::vector<BenefitKind> &benefitFilterKinds() {
  // Built on the first call and shared afterwards, so the returned reference stays valid. The
  // order is that of the chips on the page.
  static const std::vector<BenefitKind> kinds = {
      {std::nullopt, QStringLiteral("全部")},
      {QStringLiteral("ACCELERATE"), QStringLiteral("加速")},
      {QStringLiteral("CONCURRENT"), QStringLiteral("并发")},
      {QStringLiteral("CAPACITY"), QStringLiteral("容量")},
      {QStringLiteral("VIP"), QStringLiteral("会员")},
  };
  return kinds;
}

KindLook benefitKindLook(const QString &scene) {
  if (scene == u"ACCELERATE") return {AppIconRef::line("rocket"), V3Tone::teal};
  if (scene == u"CONCURRENT") return {AppIconRef::line("zap"), V3Tone::purple};
  if (scene == u"CAPACITY") return {AppIconRef::line("cloud"), V3Tone::blue};
  if (scene == u"VIP") return {AppIconRef::line("crown"), V3Tone::orange};
  return {AppIconRef::line("gift"), V3Tone::gray};
}

std::vector<BenefitProduct> filterProducts(const std::vector<BenefitProduct> &products,
                                           const std::optional<QString> &scene) {
  // No scene means no filter. A product with an unknown code therefore appears only in the full
  // list.
  if (!scene) return products;
  std::vector<BenefitProduct> out;
  for (const BenefitProduct &p : products)
    if (p.scene == *scene) out.push_back(p);
  return out;
}

// Picks the largest unit that divides the minutes evenly, so nothing is rounded: 2880 gives 2 天,
// 1500 gives 25 小时 and 90 gives 90 分钟. Missing, zero or negative minutes give no text, and the
// caller leaves that part out.
std::optional<QString> formatProductDuration(std::optional<int> minutes) {
  if (!minutes || *minutes <= 0) return std::nullopt;
  if (*minutes % 1440 == 0) return QStringLiteral("%1 天").arg(*minutes / 1440);
  if (*minutes % 60 != 0) return QStringLiteral("%1 分钟").arg(*minutes);
  return QStringLiteral("%1 小时").arg(*minutes / 60);
}

QString describeBenefitProduct(const BenefitProduct &p) {
  const QString sep = QStringLiteral("，");
  if (p.scene == u"ACCELERATE") {
    // A missing count means one card. A count of 0 or less also falls to the wording for one card
    // below.
    const int count = p.value.value_or(1);
    if (!p.durationMinutes) {
      const QString cards = count > 1 ? QStringLiteral("%1 张加速卡").arg(count) : QStringLiteral("1 张加速卡");
      return QStringLiteral("兑换 ") + cards + QStringLiteral("，在传输页开启全局加速");
    }
    if (count > 1)
      return QStringLiteral("兑换 %1 张加速卡，每张可开启 %2 分钟全局加速").arg(count).arg(*p.durationMinutes);
    return QStringLiteral("兑换 1 张加速卡，可开启 %1 分钟全局加速").arg(*p.durationMinutes);
  }
  // Each part appears only if its figure is usable. With 120 minutes and a value of 2 the text is
  // "兑换后 2 小时 内，同时下载任务数 +2"; with neither, a general sentence stands in.
  if (p.scene == u"CONCURRENT") {
    QStringList parts;
    if (const auto duration = formatProductDuration(p.durationMinutes))
      parts << QStringLiteral("兑换后 ") + *duration + QStringLiteral(" 内");
    if (p.value.value_or(0) > 0) parts << QStringLiteral("同时下载任务数 +%1").arg(*p.value);
    return parts.isEmpty() ? QStringLiteral("兑换后提升同时下载任务数") : parts.join(sep);
  }
  if (p.scene == u"CAPACITY") {
    QStringList parts;
    if (p.days.value_or(0) > 0) parts << QStringLiteral("兑换后 %1 天内").arg(*p.days);
    // The literal "0" is accepted by itself because the test for a positive count would refuse it.
    // Other texts that don't parse to a positive count add no capacity figure.
    const bool isNumber =
        p.capacityBytes && (p.capacityBytes == QStringLiteral("0") || parseByteCount(p.capacityBytes) > 0);
    if (isNumber) parts << QStringLiteral("云盘容量 +") + Format::bytes(parseByteCount(p.capacityBytes));
    parts << QStringLiteral("容量叠加在现有基础上，到期只回收扩容部分，不影响已有文件");
    return parts.join(sep);
  }
  if (p.scene == u"VIP") {
    // Trimmed first, so a description of blanks alone counts as missing and the text built from
    // the days is used.
    const QString described = p.description.value_or(QString()).trimmed();
    if (!described.isEmpty()) return described;
    if (p.vipDays) return QStringLiteral("兑换后获得 %1 天会员，时长在现有会员基础上叠加").arg(*p.vipDays);
    return QStringLiteral("兑换后获得会员，时长在现有会员基础上叠加");
  }
  return p.description.value_or(QString());
}

QStringList crystalRuleLines(const std::vector<CrystalRewardRule> &rules, const std::vector<int> &ladder, int chest) {
  QStringList lines;
  bool hasConfig = false;
  bool hasTaskMatrix = false;
  for (const CrystalRewardRule &rule : rules) {
    const QString mode = rule.mode.value_or(QString());
    hasConfig = hasConfig || mode == u"config";
    hasTaskMatrix = hasTaskMatrix || mode == u"task-matrix";
    // Only rules without a mode or with mode "rule" get a line of their own. The "config" and
    // "task-matrix" rules just raise flags, and their lines follow after the loop in a fixed
    // order.
    if ((!rule.mode || mode == u"rule") && rule.enabled && rule.amount > 0)
      lines << rule.label + QStringLiteral(" +%1").arg(rule.amount);
  }
  if (hasConfig && !ladder.empty()) {
    // The smallest and largest steps may stand anywhere in the ladder. The steps 5, 10 and 20 with
    // a chest of 50 give "每日签到 +5~20，连签 3 天额外 +50"; the day count is the ladder's length. Equal
    // steps show one figure. The ladder must not be empty here, as both iterators are read.
    const auto [low, high] = std::minmax_element(ladder.begin(), ladder.end());
    QString signIn = QStringLiteral("每日签到 +%1").arg(*low);
    if (*low != *high) signIn += QStringLiteral("~%1").arg(*high);
    if (chest > 0) signIn += QStringLiteral("，连签 %1 天额外 +%2").arg(ladder.size()).arg(chest);
    lines << signIn;
  }
  if (hasTaskMatrix) lines << QStringLiteral("完成任务：奖励以任务列表为准");
  return lines;
}

QString formatRecordTime(const QDateTime &time) {
  return Format::toLocal(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace ovra
