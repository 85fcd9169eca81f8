// The shared views: sizes that carry meaning, their colours per theme, and their reactions to taps.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <cmath>

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/ink_ripple.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/tone_tiles.h"

namespace ovra {
namespace {

QColor kitHex(const char *hex) { return QColor(QString::fromLatin1(hex)); }

// Two rules overlap: a height of 44 or more makes the pill large, but compact decides the icon and
// label sizes first. So compact at 44 is large with 13 and 12, while 43.9 without compact stays at
// the normal 12.5 for both.
TEST(PillButtonView, SizesFollowCompactFirstThenHeight) {
  struct Case {
    bool compact;
    std::optional<qreal> height;
    qreal expectHeight, icon, label;
    bool large;
  } cases[] = {
      {true, std::nullopt, 29, 13, 12, false}, {false, std::nullopt, 33, 12.5, 12.5, false},
      {false, 44, 44, 16, 14, true},           {true, 44, 44, 13, 12, true},  // large, but the compact sizes stay
      {false, 43.9, 43.9, 12.5, 12.5, false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.expectHeight);
    PillButton b(QStringLiteral("保存"), [] {},
                 {V3PillStyle::brand, AppIconRef::line("plus"), k.compact, false, k.height});
    EXPECT_DOUBLE_EQ(b.pillHeight(), k.expectHeight);
    EXPECT_DOUBLE_EQ(b.iconPixelSize(), k.icon);
    EXPECT_DOUBLE_EQ(b.labelPixelSize(), k.label);
    EXPECT_EQ(b.isLarge(), k.large);
    // Widget heights are whole pixels, so a fractional pill is rounded up: 43.9 asks for 44 and
    // nothing is cut off.
    EXPECT_EQ(b.sizeHint().height(), int(std::ceil(k.expectHeight)));
  }
}

TEST(PillButtonView, WithoutCallbackIsFadedDeafAndSolidLosesItsShadow) {
  int presses = 0;
  PillButton enabled(QStringLiteral("立即领取"), [&] { ++presses; }, {V3PillStyle::solid, {}, false, false, {}});
  // A null callback is what disables a pill; there is no separate flag in the options.
  PillButton disabled(QStringLiteral("立即领取"), nullptr, {V3PillStyle::solid, {}, false, false, {}});
  PillButton ghost(QStringLiteral("取消"), [] {}, {V3PillStyle::ghost, {}, false, false, {}});
  // Given their real sizes so that the clicks below, which aim at the centre, hit the pill.
  enabled.resize(enabled.sizeHint());
  disabled.resize(disabled.sizeHint());
  EXPECT_DOUBLE_EQ(enabled.paintOpacity(), 1.0);
  EXPECT_DOUBLE_EQ(disabled.paintOpacity(), 0.45);
  EXPECT_TRUE(enabled.hasShadow());
  // The shadow is a graphics effect on the widget, so it must be present exactly when hasShadow
  // says so.
  EXPECT_NE(enabled.graphicsEffect(), nullptr);
  EXPECT_FALSE(disabled.hasShadow());
  EXPECT_EQ(disabled.graphicsEffect(), nullptr);
  EXPECT_FALSE(ghost.hasShadow());
  // The empty callback must not be invoked, as calling an empty std::function throws.
  QTest::mouseClick(&disabled, Qt::LeftButton);
  EXPECT_EQ(presses, 0);
  QTest::mouseClick(&enabled, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  // Gaining a callback later brings the shadow back.
  disabled.setOnPressed([] {});
  EXPECT_NE(disabled.graphicsEffect(), nullptr);
  // ... and eases back to full opacity over 200 ms.
  QVariantAnimation *fade = disabled.stateAnimation();
  EXPECT_EQ(fade->duration(), 200);
  // The animation is moved by hand, so the test does not depend on real time. Halfway the opacity
  // only has to lie between the two ends, which leaves the easing curve open.
  fade->setCurrentTime(100);
  EXPECT_GT(fade->currentValue().toReal(), 0.45);
  EXPECT_LT(fade->currentValue().toReal(), 1.0);
  fade->setCurrentTime(200);
  EXPECT_DOUBLE_EQ(fade->currentValue().toReal(), 1.0);
}

TEST(PillButtonView, TapInkStaysInsideTheStadium) {
  PillButton b(QStringLiteral("取消"), [] {}, {V3PillStyle::ghost, {}, false, false, 44});
  b.resize(160, 44);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(12, 22));  // near the rounded end: the ink soon reaches past it
  auto *ripple = b.findChild<InkRipple *>();
  ASSERT_NE(ripple, nullptr);
  ASSERT_TRUE(ripple->isActive());
  // Paused so that real time cannot move the ink between setting the position and rendering it.
  ripple->animation()->pause();
  ripple->animation()->setCurrentTime(InkRipple::kDurationMs / 2);
  // Rendered without a window background, so what lies outside the shape stays transparent.
  auto shotOf = [&b] {
    QImage img(b.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Children must be drawn because the ripple is a child of the button.
    b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  const QImage shot = shotOf();
  // The ink darkens the fill, so a lower lightness than the plain ghost colour proves it is
  // visible.
  EXPECT_LT(shot.pixelColor(20, 22).lightness(), kitHex("#F0F1F3").lightness());  // ink near the tap
  EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);  // the corner outside the stadium stays clear
  ripple->animation()->setCurrentTime(InkRipple::kDurationMs);
  EXPECT_EQ(shotOf().pixelColor(20, 22).rgb(), kitHex("#F0F1F3").rgb());  // and it fades away
}

TEST(PillButtonView, ExpandTakesTheWidth) {
  PillButton b(QStringLiteral("去登录"), [] {}, {V3PillStyle::solid, {}, false, true, {}});
  // The expand option works through the size policy, so it takes effect when a layout hands out
  // the space.
  EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// NaN needs its own treatment: comparisons with it are false, so a plain clamp would let it
// through. It is shown as an empty bar.
TEST(GradientProgressBarView, ShownFractionIsClamped) {
  struct Case {
    double value, shown;
  } cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.0, 0.0}, {0.35, 0.35}, {1.0, 1.0}, {std::nan(""), 0.0}};
  for (const auto &k : cases) EXPECT_DOUBLE_EQ(GradientProgressBar::shownFraction(k.value), k.shown) << k.value;
  GradientProgressBar bar(1.7, 6);
  bar.resize(200, 6);
  // Out-of-range values go through the same clamp when drawn: 1.7 fills all 200 pixels, 0.25 fills
  // 50 and -0.2 fills none.
  EXPECT_EQ(bar.fillRect(), QRectF(0, 0, 200, 6));
  bar.setValue(0.25);
  EXPECT_EQ(bar.fillRect(), QRectF(0, 0, 50, 6));
  bar.setValue(-0.2);
  EXPECT_EQ(bar.fillRect().width(), 0);
}

// Alignment runs from -1 at the left end to 1 at the right, as -1 + 2 * selected / (count - 1).
// Index 1 of 5 gives -1 + 2 / 4 = -0.5. A single label would divide by zero, so it is defined as
// 0.
TEST(SegmentedTabsView, ThumbAlignment) {
  struct Case {
    int selected, count;
    qreal align;
  } cases[] = {{0, 1, 0}, {0, 2, -1}, {1, 2, 1}, {0, 3, -1}, {1, 3, 0}, {2, 3, 1}, {1, 5, -0.5}};
  for (const auto &k : cases)
    EXPECT_DOUBLE_EQ(SegmentedTabs::thumbAlignmentFor(k.selected, k.count), k.align) << k.selected << "/" << k.count;
}

TEST(SegmentedTabsView, OneLabelIsCentredAndFullWidth) {
  SegmentedTabs tabs({QStringLiteral("全部")}, 0, nullptr);
  tabs.resize(300, 32);
  EXPECT_EQ(tabs.thumbRect(), QRectF(0, 0, 300, 32));
}

TEST(SegmentedTabsView, SlidesToTheNewIndexAndReportsEveryTap) {
  std::vector<int> taps;
  SegmentedTabs tabs(
      {QStringLiteral("下载中"), QStringLiteral("已完成"), QStringLiteral("做种")}, 0,
      [&](int i) { taps.push_back(i); }, std::vector<int>{3, 0, 12});
  tabs.resize(300, 32);
  // Three labels share 300 pixels, so a cell and its thumb are 100 wide.
  EXPECT_EQ(tabs.thumbRect(), QRectF(0, 0, 100, 32));
  EXPECT_EQ(tabs.labelColor(0), QColor(Qt::white));
  EXPECT_EQ(tabs.labelColor(2), kitHex("#7A818B"));
  EXPECT_TRUE(tabs.showsCount(0));
  EXPECT_FALSE(tabs.showsCount(1));  // a count of 0 shows no number

  // At 100 pixels per cell, x = 250 falls into cell 2 and x = 50 into cell 0.
  QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(250, 16));
  QTest::mouseClick(&tabs, Qt::LeftButton, {}, QPoint(50, 16));  // the selected cell reports too
  EXPECT_EQ(taps, (std::vector<int>{2, 0}));
  EXPECT_EQ(tabs.selectedIndex(), 0);  // the page owns the selection

  // The thumb and the label colours run on separate animations of different length, so each has to
  // be driven to its own end below.
  tabs.setSelectedIndex(2);
  EXPECT_EQ(tabs.thumbAnimation()->duration(), 240);
  EXPECT_EQ(tabs.labelAnimation()->duration(), 180);
  tabs.thumbAnimation()->setCurrentTime(120);
  const qreal mid = tabs.currentThumbAlignment();
  // The thumb travels from -1 to 1. Ease-out-cubic has covered 1 - 0.5^3 = 0.875 of the way at
  // half time, which is 0.75, whereas linear motion would be at 0.
  EXPECT_GT(mid, 0.3);  // ease-out-cubic is well past the middle at half time
  EXPECT_LT(mid, 1.0);
  tabs.thumbAnimation()->setCurrentTime(240);
  tabs.labelAnimation()->setCurrentTime(180);
  EXPECT_EQ(tabs.thumbRect(), QRectF(200, 0, 100, 32));
  EXPECT_EQ(tabs.labelColor(2), QColor(Qt::white));
  EXPECT_EQ(tabs.labelColor(0), kitHex("#7A818B"));
}

// The lock matters only while the type is unknown; once there is a type, the type decides the
// look. Unknown and unlocked gives the magnet, which has no icon reference because it is drawn by
// the tile.
TEST(FileTypeTileView, ToneAndContentByMediaType) {
  using M = FileTypeTile::MediaType;
  struct Case {
    std::optional<M> type;
    bool locked;
    IconTone::Value tone;
    const char *icon;  // nullptr: the magnet glyph
    qreal factor;
  } cases[] = {
      {std::nullopt, true, IconTone::amber, "lock", 0.46},
      {std::nullopt, false, IconTone::blue, nullptr, 0.5},
      {M::video, false, IconTone::blue, "play", 0.56},
      {M::audio, false, IconTone::purple, "music", 0.48},
      {M::image, false, IconTone::green, "image", 0.48},
      {M::subtitle, false, IconTone::teal, "captions", 0.48},
      {M::document, false, IconTone::slate, "file-text", 0.48},
      {M::archive, false, IconTone::amber, "folder-archive", 0.48},
      {M::other, false, IconTone::slate, "file", 0.48},
      {M::video, true, IconTone::blue, "play", 0.56},  // a locked tile with a type shows the type
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.icon ? k.icon : "magnet");
    const auto look = FileTypeTile::lookFor(k.type, k.locked);
    EXPECT_EQ(look.tone, k.tone);
    EXPECT_EQ(look.icon.has_value(), k.icon != nullptr);
    if (k.icon) {
      EXPECT_TRUE(*look.icon == AppIconRef::line(k.icon));
    }
    EXPECT_DOUBLE_EQ(look.factor, k.factor);
  }
  FileTypeTile tile(std::nullopt, false, 40);
  // The factor is a share of the side: 0.5 * 40 = 20.
  EXPECT_DOUBLE_EQ(tile.iconPixelSize(), 20);
  EXPECT_EQ(tile.colors(), IconTone::colors(lightTheme(), IconTone::blue));
  const QImage shot = tile.grab().toImage();
  EXPECT_EQ(shot.pixelColor(20, 20).rgb(), kitHex("#E7EEFD").rgb());  // inside the U: tile background
  // The 20 pixel glyph box is centred in the 40 pixel tile and starts at 10, so the point is x =
  // 10 + 0.25 * 20 = 15 and y = 10 + 0.17 * 20 = 13.4, pixel 13.
  EXPECT_EQ(shot.pixelColor(15, 13).rgb(), kitHex("#1D4ED8").rgb());  // a pole dot at (0.25, 0.17) of the glyph box
}

TEST(IconToneTileView, IconSizeDefaultsToFractionOfSide) {
  IconToneTile plain(AppIconRef::line("gift"), IconTone::red, 40);
  IconToneTile sized(AppIconRef::line("gift"), IconTone::red, 40, 18);
  // Without an explicit size the icon takes 0.53 of the side, here 21.2. A given size is used as
  // it is.
  EXPECT_DOUBLE_EQ(plain.iconPixelSize(), 0.53 * 40);
  EXPECT_DOUBLE_EQ(sized.iconPixelSize(), 18);
  EXPECT_EQ(plain.size(), QSize(40, 40));
}

TEST(ChipViews, IconTextChipColoursPerStateAndTheme) {
  // Declared before the chips so that it is destroyed after them; a parent going first would try
  // to delete a child that lives on the stack.
  QWidget darkHost;
  setThemeBrightness(&darkHost, Brightness::dark);
  struct Case {
    bool dark, selected, enabled;
    const char *bg;
    const char *fg;
  } cases[] = {
      {false, true, true, "#4D6BFE", "#FFFFFF"},   {true, true, true, "#6E86FF", "#FFFFFF"},
      {false, false, true, "#FFFFFF", "#15171C"},  {true, false, true, "#1A1A1A", "#ECECEC"},
      {false, false, false, "#FFFFFF", "#8A9099"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.bg) + k.fg);
    // The chip finds its theme through its parent, so the dark cases need only the dark host. A
    // null callback makes the chip disabled.
    IconTextChip chip(QStringLiteral("全部已读"), AppIconRef::line("check-check"),
                      k.enabled ? std::function<void()>([] {}) : nullptr, k.selected, std::nullopt,
                      k.dark ? &darkHost : nullptr);
    EXPECT_EQ(chip.backgroundColor(), kitHex(k.bg));
    EXPECT_EQ(chip.foregroundColor(), kitHex(k.fg));
    // Unless it is given a colour of its own, the icon follows the text colour in each state.
    EXPECT_EQ(chip.iconColor(), kitHex(k.fg));
    EXPECT_GE(chip.sizeHint().height(), 36);
  }
  IconTextChip tinted(
      QStringLiteral("加速"), AppIconRef::line("zap"), [] {}, false, kitHex("#F79009"));
  // An explicit icon colour wins over the one derived from the state.
  EXPECT_EQ(tinted.iconColor(), kitHex("#F79009"));
}

TEST(ChipViews, CountFilterChipLooksAndFade) {
  struct Case {
    bool dark, selected;
    const char *bg;
    const char *border;
    const char *label;
    int weight;
  } cases[] = {
      {false, true, "#0D0D0D", "#0D0D0D", "#FFFFFF", 700},
      {true, true, "#ECECEC", "#ECECEC", "#0D0D0D", 700},
      {false, false, "#FFFFFF", "#ECEDF0", "#8A9099", 600},
      {true, false, "#1A1A1A", "#2A2A2A", "#B4B4B4", 600},
  };
  for (const auto &k : cases) {
    // The resting look is computed from theme and selection alone, so it can be checked without
    // building a chip.
    const auto look = CountFilterChip::restingLook(k.dark ? darkTheme() : lightTheme(), k.selected);
    EXPECT_EQ(look.background, kitHex(k.bg));
    EXPECT_EQ(look.border, kitHex(k.border));
    EXPECT_EQ(look.label, kitHex(k.label));
    EXPECT_EQ(look.weight, k.weight);
  }
  EXPECT_EQ(CountFilterChip::restingLook(lightTheme(), false).count, kitHex("#D9DCE3"));
  // The tolerance allows for alpha being stored in steps: 0.7 of 255 rounds to 179, which reads
  // back as about 0.702.
  EXPECT_NEAR(CountFilterChip::restingLook(lightTheme(), true).count.alphaF(), 0.7, 0.005);

  int taps = 0;
  CountFilterChip chip(QStringLiteral("视频"), 0, false, [&] { ++taps; });
  // A count of 0 hides the number, as in the tabs.
  EXPECT_FALSE(chip.showsCount());
  chip.resize(chip.sizeHint());
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  chip.setSelected(true);
  EXPECT_EQ(chip.animation()->duration(), 150);
  // Half of the 150 ms. The colour must be neither end value, which proves a fade and not a jump.
  chip.animation()->setCurrentTime(75);
  const QColor mid = chip.currentLook().background;
  EXPECT_NE(mid, kitHex("#FFFFFF"));
  EXPECT_NE(mid, kitHex("#0D0D0D"));
  chip.animation()->setCurrentTime(150);
  EXPECT_EQ(chip.currentLook().background, kitHex("#0D0D0D"));
}

TEST(ChipViews, ToneChipUsesItsTone) {
  QWidget darkHost;
  setThemeBrightness(&darkHost, Brightness::dark);
  ToneChip chip(QStringLiteral("生效中"), V3ChipTone::brand, &darkHost);
  // Both the background and the text colour must come from the dark variant of the tone, reached
  // through the parent.
  EXPECT_EQ(chip.colors(), (ToneColors{kitHex("#1C2C48"), kitHex("#9CC0FF")}));
}

TEST(AppCardView, DefaultsAndElevation) {
  QWidget darkHost;
  setThemeBrightness(&darkHost, Brightness::dark);
  AppCard light(new QLabel(QStringLiteral("内容")));
  AppCard dark(new QLabel(QStringLiteral("内容")),
               AppCard::Options{{12, 12, 12, 12}, QMargins(4, 4, 4, 4), 22, true, {}}, &darkHost);
  EXPECT_EQ(light.decoration().color, kitHex("#FFFFFF"));
  EXPECT_EQ(light.decoration().border, kitHex("#ECEDF0"));
  EXPECT_FALSE(light.decoration().shadow.has_value());
  // Without elevation no effect is attached at all, so a flat card has neither a shadow
  // description nor a graphics effect.
  EXPECT_EQ(light.graphicsEffect(), nullptr);
  EXPECT_EQ(dark.decoration().color, kitHex("#1A1A1A"));
  EXPECT_EQ(dark.decoration().border, kitHex("#2A2A2A"));
  EXPECT_EQ(dark.decoration().radius, 22);
  EXPECT_NE(dark.graphicsEffect(), nullptr);
  // The two insets add up in the layout: 4 + 12 = 16 on each side.
  EXPECT_EQ(dark.layout()->contentsMargins(), QMargins(16, 16, 16, 16));  // margin outside, then padding
  EXPECT_EQ(appCardDecoration(lightTheme()).radius, 20);
  // A card may be built without content, and its own colour replaces the theme's card colour.
  AppCard coloured(nullptr, AppCard::Options{{}, {}, 18, false, kitHex("#EEF1FF")});
  EXPECT_EQ(coloured.decoration().color, kitHex("#EEF1FF"));
}

TEST(AppBarViews, IconAndMenuButtons) {
  int presses = 0;
  AppBarIconButton menu(AppIconRef::line("menu"), QStringLiteral("菜单"), [&] { ++presses; });
  // A null callback leaves the button visible but muted, and clicking it must do nothing.
  AppBarIconButton idle(AppIconRef::line("search"), QStringLiteral("搜索"), nullptr);
  EXPECT_EQ(menu.size(), QSize(36, 36));
  EXPECT_EQ(menu.toolTip(), QStringLiteral("菜单"));
  EXPECT_EQ(menu.foregroundColor(), kitHex("#15171C"));
  EXPECT_EQ(idle.foregroundColor(), kitHex("#8A9099"));
  QTest::mouseClick(&menu, Qt::LeftButton);
  QTest::mouseClick(&idle, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  auto *slotted = new AppBarIconButton(AppIconRef::line("user"), QStringLiteral("我的"), [] {});
  std::unique_ptr<AppBarActionSlot> slot(slotted->inSlot());  // the slot owns the button
  // The slot is wider than the 36 pixel button, which leaves room around it in the bar.
  EXPECT_EQ(slot->width(), 48);
  EXPECT_EQ(slotted->parentWidget(), slot.get());

  QVariant chosen;
  AppBarMenuButton more(
      [] {
        return std::vector<AppBarMenuButton::Entry>{
            {QStringLiteral("重命名"), 1}, {QStringLiteral("删除"), 2}, {QStringLiteral("A&B"), 3}};
      },
      [&](const QVariant &v) { chosen = v; });
  EXPECT_EQ(more.toolTip(), QStringLiteral("更多"));
  EXPECT_EQ(more.size(), QSize(48, 48));
  // Built without a parent, so the test owns the menu and must free it.
  std::unique_ptr<QMenu> list(more.buildMenu(nullptr));
  ASSERT_EQ(list->actions().size(), 3);
  // iconText strips single ampersands as shortcut markers, so an unescaped label would come back
  // as "AB".
  EXPECT_EQ(list->actions()[2]->iconText(), QStringLiteral("A&B"));  // no shortcut marker eaten
  EXPECT_EQ(list->actions()[1]->text(), QStringLiteral("删除"));
  // Triggered directly, with no popup on screen. The callback receives the value stored with the
  // entry, 2, and not its position, 1.
  list->actions()[1]->trigger();
  EXPECT_EQ(chosen.toInt(), 2);
}

// One pulse lasts 2200 ms, 1100 up and 1100 down. At 3300 ms the second pulse is halfway, so the
// scale is back at its peak of 1.06.
TEST(PulseScaleView, ScaleOverTime) {
  struct Case {
    int ms;
    qreal scale;
  } cases[] = {{0, 1.0}, {550, 1.03}, {1100, 1.06}, {1650, 1.03}, {2200, 1.0}, {3300, 1.06}};
  for (const auto &k : cases) EXPECT_NEAR(PulseScale::scaleAt(k.ms), k.scale, 1e-3) << k.ms;
  // Linear growth would reach about 1.0109 after 200 ms, and the eased value must stay below that.
  EXPECT_LT(PulseScale::scaleAt(200), 1.0 + 0.06 * 200.0 / 1100);  // eased in: slower than linear at first
  PulseScale pulse(new QLabel(QStringLiteral("宝箱")));
  // A loop count of -1 makes a Qt animation repeat until it is stopped.
  EXPECT_EQ(pulse.animation()->loopCount(), -1);
  pulse.animation()->setCurrentTime(1100);
  EXPECT_NEAR(pulse.currentScale(), 1.06, 1e-6);
}

TEST(ActionRowView, TapCallsOnTapAndLayoutHoldsItsParts) {
  int taps = 0;
  auto *title = new QLabel(QStringLiteral("电影.mkv"));
  auto *subtitle = new QLabel(QStringLiteral("1.2 GB"));
  ActionRow row({nullptr, title, subtitle, nullptr, [&] { ++taps; }, nullptr, 76, QMargins(16, 10, 16, 10)});
  row.resize(400, 76);
  EXPECT_EQ(row.minimumHeight(), 76);
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 38));
  EXPECT_EQ(taps, 1);
  // The row becomes the parent of the labels passed in, and so frees them.
  EXPECT_EQ(title->parentWidget(), &row);

  SectionHeader header(QStringLiteral("下载"), QStringLiteral("3 项"));
  ASSERT_NE(header.noteLabel(), nullptr);
  EXPECT_EQ(header.noteLabel()->text(), QStringLiteral("3 项"));
  SectionHeader bare(QStringLiteral("下载"));
  // Without a note no label is created, so callers must check noteLabel for null.
  EXPECT_EQ(bare.noteLabel(), nullptr);
}

TEST(AppBarView, LeadingAndActionIconsTakeTheBarColours) {
  AppBar bar(QStringLiteral("<b>传输</b>"));
  EXPECT_EQ(bar.height(), AppBar::kHeight);
  // Plain text makes the tags in the title appear literally, so a name that contains markup cannot
  // change how the bar looks.
  EXPECT_EQ(bar.titleLabel()->textFormat(), Qt::PlainText);
  auto *leading = new AppIcon(AppIconRef::line("menu"), 22);
  auto *action = new AppIcon(AppIconRef::line("search"), 22);
  auto *tinted = new AppIcon(AppIconRef::line("zap"), 22, kitHex("#F79009"));
  bar.setLeading(leading);
  bar.addAction(action);
  bar.addAction(tinted);
  // The icons were created without a colour and get theirs from the place they are put in: leading
  // takes the strong text colour, actions the muted one. An icon with its own colour keeps it.
  EXPECT_EQ(leading->resolvedColor(), kitHex("#15171C"));
  EXPECT_EQ(action->resolvedColor(), kitHex("#8A9099"));
  EXPECT_EQ(tinted->resolvedColor(), kitHex("#F79009"));
  bar.resize(600, AppBar::kHeight);
  const QImage shot = bar.grab().toImage();
  EXPECT_EQ(shot.pixelColor(300, AppBar::kHeight - 1).rgb(), kitHex("#ECEDF0").rgb());  // bottom border
  EXPECT_EQ(shot.pixelColor(300, 2).rgb(), kitHex("#F4F5F7").rgb());                    // page background
}

// Colours handed to style sheets keep their alpha through Qt's parser, including the two values (0 and 1)
// that it would otherwise read as fractions of one: a fill written by cssColor paints as the same colour
// written in the parser's exact #AARRGGBB form.
TEST(StyleSheetColour, TranslucentFillsKeepTheirAlpha) {
  const auto paint = [](const QString &background) {
    QWidget outer;  // a child, so no window background is painted under the style sheet's
    QWidget host(&outer);
    host.setAttribute(Qt::WA_StyledBackground);
    host.resize(8, 8);
    host.setStyleSheet(QStringLiteral("QWidget { background: %1; }").arg(background));
    QImage shot(host.size(), QImage::Format_ARGB32);
    // Starts from a clear image so that the pixel read back holds the fill alone.
    shot.fill(Qt::transparent);
    host.render(&shot);
    return shot.pixelColor(4, 4);
  };
  for (const int alpha : {0, 1, 35, 128, 255}) {
    SCOPED_TRACE(alpha);
    const QColor fill(10, 200, 90, alpha);
    const QColor painted = paint(cssColor(fill));
    // The expected value goes through the same painting, so rounding at low alpha affects both
    // sides equally.
    EXPECT_EQ(painted, paint(fill.name(QColor::HexArgb)));
    // Catches a fill with alpha 1 that vanishes, or one with alpha 0 that turns up.
    EXPECT_EQ(painted.alpha() == 0, alpha == 0);
  }
}

// An icon given a role instead of a colour paints with the theme of the subtree it sits in, also after
// it moves from a light subtree into a dark one.
TEST(AppIconView, ThemedColourFollowsItsSubtree) {
  QWidget lightHost;
  QWidget darkHost;
  setThemeBrightness(&darkHost, Brightness::dark);
  // The role is a function of the theme and is evaluated when the colour is asked for, which is
  // why a new parent is enough to change the result.
  AppIcon icon(
      AppIconRef::line("circle-alert"), 20, [](const AppTheme &t) { return t.colors.error; }, &lightHost);
  EXPECT_EQ(icon.resolvedColor(), kitHex("#D92D20"));
  icon.setParent(&darkHost);
  EXPECT_EQ(icon.resolvedColor(), kitHex("#FF6B6B"));
  // A fixed colour replaces the role, so the theme no longer matters.
  icon.setColor(kitHex("#123456"));
  EXPECT_EQ(icon.resolvedColor(), kitHex("#123456"));
}

}  // namespace
}  // namespace ovra
