/*
 * Builds the widgets of the benefits page from plain values: each function assembles a fresh tree
 * and returns its root without a parent, leaving the caller to place and own it. None of them
 * keeps state or listens for changes, so a new balance or busy flag shows only when the view is
 * built again. Clicks leave through the callbacks passed in. Object names are set on the parts
 * that need to be found later, some of them ending in a product code or benefit kind.
 */
#include "app/growth/ui/crystals/benefits_views.h"

#include "app/growth/ui/crystals/benefit_texts.h"
#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/ui/kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

namespace {

// Handed to makeThemedLabel as a function of the theme rather than as a finished colour, so the
// label can be coloured from the theme it is given.
QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

// The theme's onBrand colour at the given opacity, whatever that colour is. It is resolved at the
// call, unlike the two functions above, which take the theme as an argument.
QColor white(qreal alpha) { return withOpacity(appTheme().reward.onBrand, alpha); }

}  // namespace

QWidget *buildSectionTitle(const QString &title, const QString &subtitle) {
  const AppTheme &theme = appTheme();
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(2, 16, 2, 8);
  row->addWidget(makeThemedLabel(title, theme.text.titleMedium.withWeight(700), onSurface));
  // Without a subtitle no second label exists, so a search for section_subtitle finds nothing
  // rather than an empty label.
  if (!subtitle.isEmpty()) {
    QLabel *sub = makeThemedLabel(subtitle, theme.text.bodySmall, onSurfaceVariant);
    sub->setObjectName(QStringLiteral("section_subtitle"));
    row->addWidget(sub);
  }
  row->addStretch(1);
  return box;
}

// The key becomes the object name of the outer card, not of the label, so a lookup by key yields
// the whole note.
QWidget *buildEmptyNote(const QString &text, const QString &key) {
  QLabel *label = makeThemedLabel(text, appTheme().text.bodyMedium, onSurfaceVariant);
  label->setWordWrap(true);
  auto *card = new AppCard(label);
  card->setObjectName(key);
  return card;
}

QWidget *buildCrystalBalanceHeader(int balance, int todayEarned, std::function<void()> goToMall) {
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto *top = new QHBoxLayout;
  top->setSpacing(8);
  auto *badge = new GradientPanel(nullptr, QMargins(), 10);
  badge->setFlat(white(0.2));
  badge->setFixedSize(32, 32);
  // The cast holds because the GradientPanel constructor installs a QVBoxLayout even when it is
  // given no child. The icon is added here rather than passed as that child because the
  // constructor adds its child without an alignment, and the icon has to sit in the centre of the
  // 32 by 32 badge.
  static_cast<QVBoxLayout *>(badge->layout())
      ->addWidget(new AppIcon(AppIconRef::line("gem"), 18, appTheme().reward.onBrand), 0, Qt::AlignCenter);
  top->addWidget(badge);
  top->addWidget(makePlainLabel(QStringLiteral("我的极速晶石"), TextStyle{15, 700}, appTheme().reward.onBrand), 1);
  QLabel *today =
      makePlainLabel(QStringLiteral("今日已赚 +%1").arg(todayEarned), TextStyle{11.5, 700}, appTheme().reward.onBrand);
  auto *chip = new GradientPanel(today, QMargins(10, 4, 10, 4), 12);
  chip->setFlat(white(0.18));
  chip->setObjectName(QStringLiteral("benefits_today_earned"));
  top->addWidget(chip);
  column->addLayout(top);
  auto *figures = new QHBoxLayout;
  figures->setSpacing(6);
  QLabel *amount = makePlainLabel(QString::number(balance), TextStyle{36, 800}, appTheme().reward.onBrand);
  amount->setObjectName(QStringLiteral("benefits_balance"));
  // Both the figure and its unit are aligned to the bottom, as their sizes of 36 and 13 would
  // otherwise leave the unit floating beside the middle of the number.
  figures->addWidget(amount, 0, Qt::AlignBottom);
  figures->addWidget(makePlainLabel(QStringLiteral("晶石"), TextStyle{13, 600}, white(0.9)), 0, Qt::AlignBottom);
  figures->addStretch(1);
  column->addLayout(figures);
  auto *bottom = new QHBoxLayout;
  QLabel *hint = makePlainLabel(QStringLiteral("用于兑换下载加速、并发与容量权益"), TextStyle{12, 400}, white(0.85));
  hint->setWordWrap(true);
  bottom->addWidget(hint, 1);
  PillButton::Options options;
  options.style = V3PillStyle::onBrand;
  options.icon = AppIconRef::line("gift");
  options.compact = true;
  auto *entry = new PillButton(QStringLiteral("去兑换"), std::move(goToMall), options);
  entry->setObjectName(QStringLiteral("benefits_exchange_entry"));
  bottom->addWidget(entry);
  column->addLayout(bottom);
  return new BrandHeroCard(content, QMargins(17, 15, 17, 16));
}

// Lays out icon, name with price, and an action on the right. With a balance of 120 and a cost of
// 300 the price line adds "还差 180" and the button reads "晶石不足" without a callback; a balance equal
// to the cost is enough. While busy, a spinner takes the place of the button, so there is nothing
// to press.
QWidget *buildBenefitProductCard(const BenefitProduct &product, int balance, bool busy, std::optional<int> owned,
                                 std::optional<QString> labelOverride, std::function<void()> exchange) {
  const AppTheme &theme = appTheme();
  const bool affordable = balance >= product.cost;
  const KindLook look = benefitKindLook(product.scene);
  auto *content = new QWidget;
  auto *row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new ToneIconTile(look.tone, new AppIcon(look.icon, 20, V3Tone::foreground(look.tone)), 42), 0,
                 Qt::AlignTop);
  auto *copy = new QVBoxLayout;
  copy->setSpacing(4);
  QLabel *name = makeThemedLabel(product.name, theme.text.bodyMedium.withWeight(700), onSurface);
  name->setWordWrap(true);
  copy->addWidget(name);
  auto *price = new QHBoxLayout;
  price->setSpacing(4);
  price->addWidget(new AppIcon(AppIconRef::line("gem"), 14, theme.reward.gem));
  price->addWidget(
      makeThemedLabel(QStringLiteral("%1 晶石").arg(product.cost), theme.text.bodySmall.withWeight(700), onSurface));
  if (!affordable)
    price->addWidget(makeThemedLabel(QStringLiteral("还差 %1").arg(product.cost - balance), theme.text.bodySmall,
                                     [](const AppTheme &t) { return t.colors.error; }));
  // Tests whether a count was given, not whether it is above zero: an owned count of 0 still shows
  // "已有 ×0", and only an absent one leaves the chip out.
  if (owned) {
    auto *chip = new ToneChip(QStringLiteral("已有 ×%1").arg(*owned), V3ChipTone::green);
    chip->setObjectName(QStringLiteral("benefits_owned_") + product.code);
    price->addWidget(chip);
  }
  price->addStretch(1);
  copy->addLayout(price);
  row->addLayout(copy, 1);
  if (busy) {
    row->addWidget(new CircularSpinner(20, 2), 0, Qt::AlignVCenter);
  } else {
    // An override wins over both standard texts, whatever the balance.
    const QString label = labelOverride ? *labelOverride
                          : affordable  ? QStringLiteral("兑换")
                                        : QStringLiteral("晶石不足");
    PillButton::Options options;
    options.compact = true;
    // The callback is handed over only when the product is affordable and no override is set. In
    // the other cases the button gets an empty function, so an overridden label also turns the
    // action off for a user with enough crystals.
    auto *button =
        new PillButton(label, (!labelOverride && affordable) ? std::move(exchange) : std::function<void()>(), options);
    button->setObjectName(QStringLiteral("benefits_exchange_") + product.code);
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  auto *card = new AppCard(content);
  card->setObjectName(QStringLiteral("benefits_product_") + product.code);
  return card;
}

// Shows one card per benefit, or the empty note in place of a grid when there are none.
QWidget *buildActiveBenefitGrid(const std::vector<ActiveBenefit> &benefits) {
  const AppTheme &theme = appTheme();
  if (benefits.empty())
    return buildEmptyNote(QStringLiteral("暂无有效权益"), QStringLiteral("benefits_entitlement_empty"));
  auto *grid = new QWidget;
  auto *layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // Up to three benefits share a single row; from four on there are two columns. So 3 give one row
  // of three, 4 give two rows of two, and 5 give three rows with the last card alone. The empty
  // case has already returned, so the value is at least 1.
  const int perRow = benefits.size() < 4 ? int(benefits.size()) : 2;
  for (int i = 0; i < int(benefits.size()); ++i) {
    const ActiveBenefit &b = benefits[size_t(i)];
    // Kinds are matched exactly, including case. One that matches none of the four gets the grey
    // badge, so it still appears as a card.
    const auto look = [&]() -> std::pair<AppIconRef, V3Tone::Value> {
      if (b.kind == u"VIP") return {AppIconRef::line("crown"), V3Tone::orange};
      if (b.kind == u"CAPACITY") return {AppIconRef::line("cloud"), V3Tone::blue};
      if (b.kind == u"CONCURRENT") return {AppIconRef::line("zap"), V3Tone::purple};
      if (b.kind == u"ACCELERATE") return {AppIconRef::line("rocket"), V3Tone::teal};
      return {AppIconRef::line("badge-check"), V3Tone::gray};
    }();
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ToneIconTile(look.second, new AppIcon(look.first, 18, V3Tone::foreground(look.second)), 36), 0,
                   Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(makeThemedLabel(b.value, theme.text.bodyMedium.withWeight(700), onSurface));
    lines->addWidget(makeThemedLabel(b.title, theme.text.bodySmall, onSurfaceVariant));
    const QString extra = activeBenefitExtraLine(b);
    if (!extra.isEmpty()) lines->addWidget(makeThemedLabel(extra, theme.text.labelSmall, onSurfaceVariant));
    row->addLayout(lines, 1);
    AppCard::Options options;
    options.padding = QMargins(12, 12, 12, 12);
    auto *card = new AppCard(content, options);
    card->setObjectName(QStringLiteral("benefits_entitlement_") + b.kind);
    // The accessible name puts the title before the value, the reverse of the order on screen, and
    // includes the extra line only when there is one.
    QStringList label{b.title, b.value};
    if (!extra.isEmpty()) label << extra;
    card->setAccessibleName(label.join(QStringLiteral(" · ")));
    // Fills row by row: with two columns, index 4 lands in row 2, column 0.
    layout->addWidget(card, i / perRow, i % perRow);
  }
  // Equal stretch shares the width evenly, so card widths do not depend on the length of their
  // texts.
  for (int c = 0; c < perRow; ++c) layout->setColumnStretch(c, 1);
  return grid;
}

// Lists the ways to earn crystals as given by crystalRuleLines, followed by a closing sentence
// that appears whether or not there are rules.
QWidget *buildCrystalRulesCard(const std::vector<CrystalRewardRule> &rules, const std::vector<int> &ladder, int chest) {
  const AppTheme &theme = appTheme();
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(makeThemedLabel(QStringLiteral("晶石怎么来"), theme.text.titleMedium.withWeight(700), onSurface));
  QStringList lines = crystalRuleLines(rules, ladder, chest);
  // The fallback goes through the same loop as real rules, so it carries the crystal_rule_line
  // name too. That name is shared by all lines and does not identify a single one.
  if (lines.isEmpty()) lines << QStringLiteral("当前没有可叠加的奖励规则。");
  for (const QString &line : lines) {
    QLabel *label = makeThemedLabel(line, theme.text.bodyMedium, onSurface);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("crystal_rule_line"));
    column->addWidget(label);
  }
  QLabel *closing =
      makeThemedLabel(QStringLiteral("晶石来自签到、看广告、邀请好友、完成任务与购买；到账后可以在这里兑换下载权益。"),
                      theme.text.bodySmall, onSurfaceVariant);
  closing->setWordWrap(true);
  column->addWidget(closing);
  auto *card = new AppCard(content);
  card->setObjectName(QStringLiteral("benefits_rules_card"));
  return card;
}

}  // namespace ovra
