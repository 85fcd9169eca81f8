/*
 * Builds the pieces that sit on the welfare centre's brand gradient, and the content of its rules
 * sheet. The builders are free functions that take the data of the moment and return a widget
 * without a parent, so the caller has to hand it to a layout or another owner. Nothing here
 * watches for changes: new data shows up when the caller builds the pieces again. Clicks leave
 * through the functions passed in, and the builders do no navigation themselves.
 */
#include "app/growth/ui/welfare/welfare_header.h"

#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ovra {

namespace {

// The theme's onBrand colour at the given opacity. It is read at the call, so a label or palette
// keeps the colour it was built with, while HeaderProgress calls this from paintEvent and reads
// the theme again at each paint.
QColor white(qreal alpha) { return withOpacity(appTheme().reward.onBrand, alpha); }

// A thin bar on a translucent track, for the gradient header.
class HeaderProgress : public QWidget {
 public:
  // Clamping keeps the filled part inside the track: 1.2 is drawn as full and -0.1 as empty.
  explicit HeaderProgress(double ratio) : ratio_(std::clamp(ratio, 0.0, 1.0)) {
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height());
    QPainterPath path;
    path.addRoundedRect(track, 2.5, 2.5);
    p.fillPath(path, white(0.22));
    // A bar 200 wide with a ratio of 0.35 is filled for 70. At 0 the track stands alone.
    if (ratio_ > 0) {
      QPainterPath filled;
      filled.addRoundedRect(QRectF(0, 0, width() * ratio_, height()), 2.5, 2.5);
      p.fillPath(filled, white(0.90));
    }
  }

 private:
  double ratio_;
};

// Puts a small title over the given figure. Adding the figure to the layout makes the box its
// parent, so the caller gives up ownership.
QWidget *crystalStat(const QString &label, QWidget *figure) {
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  QLabel *title = makePlainLabel(label, TextStyle{11.5, 700}, white(0.85));
  column->addWidget(title);
  column->addWidget(figure);
  return box;
}

// Number and unit are both aligned to the bottom, so the small unit stands at the foot of the
// large digits, and the closing stretch keeps the pair at the left. An empty unit adds no label,
// which the error dashes rely on.
QWidget *figure(const QString &number, const QString &unit) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  QLabel *digits = makePlainLabel(number, TextStyle{30, 800}, appTheme().reward.onBrand);
  digits->setObjectName(QStringLiteral("crystal_figure"));
  layout->addWidget(digits, 0, Qt::AlignBottom);
  if (!unit.isEmpty()) layout->addWidget(makePlainLabel(unit, TextStyle{12, 600}, white(0.9)), 0, Qt::AlignBottom);
  layout->addStretch(1);
  return row;
}

QWidget *spinnerFigure() {
  auto *box = new QWidget;
  // The fixed height gives the loading state a row taller than its spinner of 18.
  box->setFixedHeight(30);
  auto *layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *spinner = new CircularSpinner(18, 2);
  layout->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
  return box;
}

}  // namespace

// Two figures share the free width with equal stretch, and the divider and the button keep their
// own size at the right.
QWidget *buildCrystalCard(const AsyncValue<SpeedStoneBalance> &balance, std::function<void()> openBenefits) {
  auto *content = new QWidget;
  auto *row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QWidget *mine = nullptr;
  QWidget *today = nullptr;
  // A value is tested first, so it wins over an error, and whatever is neither counts as loading.
  // Each branch has to set both widgets, because crystalStat below adds them without a null check.
  if (balance.hasValue()) {
    mine = figure(QString::number(balance.value().balance), QStringLiteral("晶石"));
    today = figure(QStringLiteral("+%1").arg(balance.value().todayEarned), QStringLiteral("晶石"));
  } else if (balance.hasError()) {
    mine = figure(QStringLiteral("--"), {});
    today = figure(QStringLiteral("—"), {});
  } else {
    mine = spinnerFigure();
    today = spinnerFigure();
  }
  row->addWidget(crystalStat(QStringLiteral("我的晶石"), mine), 1);
  auto *divider = new QWidget;
  divider->setFixedSize(1, 38);
  // A plain child QWidget does not paint its palette's window colour by itself; without this the
  // divider would not be seen.
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, white(0.2));
  divider->setPalette(palette);
  row->addSpacing(12);
  row->addWidget(divider, 0, Qt::AlignVCenter);
  row->addSpacing(12);
  row->addWidget(crystalStat(QStringLiteral("今日已赚"), today), 1);
  row->addSpacing(10);
  PillButton::Options options;
  options.style = V3PillStyle::onBrand;
  options.height = 36;
  auto *open = new PillButton(QStringLiteral("去兑换"), std::move(openBenefits), options);
  open->setObjectName(QStringLiteral("welfare_open_benefits"));
  row->addWidget(open, 0, Qt::AlignVCenter);
  auto *panel = new GradientPanel(content, QMargins(14, 12, 12, 12), 20);
  panel->setFlat(white(0.14), white(0.24));
  panel->setObjectName(QStringLiteral("welfare_crystal_card"));
  return panel;
}

QWidget *buildLevelStrip(const AsyncValue<GrowthProfile> &profile) {
  // While a reload has no value yet, the previous profile keeps the strip in place. The pointer
  // belongs to the profile passed in and is used only during this call.
  const GrowthProfile *shown = profile.valueOrNull() ? profile.valueOrNull() : profile.previousOrNull();
  if (!shown) return nullptr;
  const GrowthLevel &level = shown->level;
  auto *strip = new QWidget;
  strip->setObjectName(QStringLiteral("welfare_level_strip"));
  auto *row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QString name = QStringLiteral("Lv%1").arg(level.level);
  // The name is optional: level 3 without one reads "Lv3", otherwise a space and the name follow.
  if (!level.levelName.isEmpty()) name += u' ' + level.levelName;
  row->addWidget(makePlainLabel(name, TextStyle{11.5, 700}, white(0.95)));
  // A bonus of 0 gets no pill, and the spacing before it is left out as well. A bonus of 10 reads
  // "加成 +10%".
  if (level.levelBenefits.crystalBonusPct > 0) {
    row->addSpacing(7);
    QLabel *pill = makePlainLabel(QStringLiteral("加成 +%1%").arg(level.levelBenefits.crystalBonusPct),
                                  TextStyle{9.5, 700}, appTheme().reward.onBrand);
    auto *panel = new GradientPanel(pill, QMargins(7, 3, 7, 3), 7);
    panel->setFlat(white(0.16));
    row->addWidget(panel);
  }
  row->addSpacing(10);
  row->addWidget(new HeaderProgress(level.progressRatio), 1);
  row->addSpacing(8);
  // A missing next threshold means that there is no further level, so the text "已满级" replaces the
  // pair. With 320 of 500 the figures read "320/500". The bar does not use these numbers; it takes
  // progressRatio as delivered.
  const QString figures = level.nextLevelGrowth
                              ? QStringLiteral("%1/%2").arg(level.growthValue).arg(*level.nextLevelGrowth)
                              : QStringLiteral("已满级");
  row->addWidget(makePlainLabel(figures, TextStyle{9.5, 400}, white(0.75)));
  return strip;
}

// The order of the list decides: with "vip" at 300 ahead of "VIP" at 500, the code "VIP" gives
// 300. Only the scene is upper-cased, so the code has to be passed in upper case or nothing
// matches.
int benefitKindPrice(const std::vector<BenefitProduct> &products, const QString &code) {
  for (const BenefitProduct &p : products)
    if (p.scene.toUpper() == code) return p.cost;
  return 0;
}

QWidget *buildBenefitKindRow(const std::vector<BenefitProduct> &products, std::function<void()> openBenefits) {
  struct Kind {
    const char *code;
    const char *label;
    AppIconRef icon;
  };
  // Built on the first call and shared by later ones. The code is matched against the product
  // scenes and also ends the object names of the tile and its price, so changing one changes all
  // three.
  static const Kind kinds[] = {{"ACCELERATE", "加速", AppIconRef::line("zap")},
                               {"CONCURRENT", "并发", AppIconRef::line("arrow-up-down")},
                               {"CAPACITY", "容量", AppIconRef::line("hard-drive")},
                               {"VIP", "VIP", AppIconRef::line("crown")}};
  auto *rowWidget = new QWidget;
  rowWidget->setObjectName(QStringLiteral("welfare_benefit_kinds"));
  auto *row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  bool first = true;
  for (const Kind &kind : kinds) {
    // The divider goes in ahead of every tile but the first, so the row neither starts nor ends
    // with one.
    if (!first) {
      auto *divider = new QWidget;
      divider->setFixedSize(1, 28);
      divider->setAutoFillBackground(true);
      QPalette palette = divider->palette();
      palette.setColor(QPalette::Window, white(0.17));
      divider->setPalette(palette);
      row->addWidget(divider, 0, Qt::AlignVCenter);
    }
    first = false;
    const QString code = QString::fromLatin1(kind.code);
    // A result of 0 covers both a kind without a product and a product listed at cost 0; either
    // way the tile shows a dash and stays clickable.
    const int cost = benefitKindPrice(products, code);
    auto *tile = new QToolButton;
    tile->setObjectName(QStringLiteral("welfare_benefit_kind_") + code);
    tile->setAutoRaise(true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *inner = new QHBoxLayout(tile);
    inner->setContentsMargins(4, 3, 4, 3);
    inner->setSpacing(5);
    inner->addStretch(1);
    inner->addWidget(new AppIcon(kind.icon, 17, white(0.95)));
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(makePlainLabel(QString::fromUtf8(kind.label), TextStyle{11.5, 700}, appTheme().reward.onBrand));
    QLabel *price =
        makePlainLabel(cost < 1 ? QStringLiteral("—") : QString::number(cost), TextStyle{9.5, 700}, white(0.81));
    price->setObjectName(QStringLiteral("welfare_benefit_price_") + code);
    column->addWidget(price);
    inner->addLayout(column);
    inner->addStretch(1);
    // A QToolButton works out its size hint from its own text and icon, not from a layout placed
    // inside it, and this one has neither. The minimum height makes room for the two lines of
    // text.
    tile->setMinimumHeight(40);
    // Each tile keeps its own copy of the function, and all four lead to the same place whatever
    // their kind. The check is needed because calling an empty std::function throws.
    QObject::connect(tile, &QToolButton::clicked, tile, [openBenefits] {
      if (openBenefits) openBenefits();
    });
    row->addWidget(tile, 1);
  }
  return rowWidget;
}

QWidget *buildWelfareTitleRow(QWidget *menuButton, std::function<void()> openRules) {
  auto *rowWidget = new QWidget;
  auto *row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The menu button may be null; the title then starts at the left edge, without the gap of 13.
  if (menuButton) {
    row->addWidget(menuButton);
    row->addSpacing(13);
  }
  QLabel *title = makePlainLabel(QStringLiteral("福利中心"), TextStyle{22, 800}, appTheme().reward.onBrand);
  title->setWordWrap(true);
  row->addWidget(title, 1);
  auto *rules = new QToolButton;
  rules->setObjectName(QStringLiteral("welfare_rules_button"));
  rules->setText(QStringLiteral("规则"));
  rules->setAutoRaise(true);
  rules->setMinimumSize(44, 40);
  rules->setCursor(Qt::PointingHandCursor);
  // The colour is written into the style sheet as text, so it stays as it was when the row was
  // built.
  rules->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; font-weight: 600; }").arg(cssColor(appTheme().reward.onBrand)));
  QObject::connect(rules, &QToolButton::clicked, rules, [openRules] {
    if (openRules) openRules();
  });
  row->addWidget(rules);
  return rowWidget;
}

// The lines are numbered by their order in the array, so adding or moving one needs no other
// change. They are UTF-8 bytes and must go through fromUtf8 to become readable text.
QWidget *buildWelfareRules() {
  static const char *const lines[] = {
      "签到、每日任务和成长任务都可以获得晶石。",
      "任务完成后请手动点「领取」，实际到账以页面提示为准。",
      "每日任务和签到每天 0 点重置，周任务在下周一重置。",
      "宝箱、邀请奖励与兑换规则以页面实时显示为准。",
  };
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("welfare_rules_sheet"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(11);
  const AppTheme &theme = appTheme();
  column->addWidget(makeThemedLabel(QStringLiteral("福利规则"), theme.text.titleMedium.withWeight(700),
                                    [](const AppTheme &t) { return t.colors.onSurface; }));
  int number = 1;
  for (const char *line : lines) {
    auto *rowWidget = new QWidget;
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel *badgeText = makePlainLabel(QString::number(number++), TextStyle{11, 700}, theme.reward.indigo);
    badgeText->setAlignment(Qt::AlignCenter);
    // The badge has a fixed size and no margins, so the centred number sits in the middle of a
    // square of 20.
    auto *badge = new GradientPanel(badgeText, QMargins(0, 0, 0, 0), 7);
    badge->setFlat(appTheme().reward.indigoSoft);
    badge->setFixedSize(20, 20);
    row->addWidget(badge, 0, Qt::AlignTop);
    QLabel *text = makeThemedLabel(QString::fromUtf8(line), theme.text.bodyMedium.withSize(13).withLineHeight(1.55),
                                   [](const AppTheme &t) { return t.colors.onSurface; });
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("welfare_rule_line"));
    row->addWidget(text, 1);
    column->addWidget(rowWidget);
  }
  return sheet;
}

}  // namespace ovra
