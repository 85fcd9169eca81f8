// Gallery sheets of the widget kit: buttons and chips, tiles and glyphs, lists and progress.

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/app_switch.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/magnet_glyph.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/tone_tiles.h"
#include "tools/gallery/flow_layout.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace kit_sheets {

// Turns a style into its caption by using the enum value as the index. The table must keep the
// order of V3PillStyle::Value, and a new style needs a name here, or the index runs past the end.
const char *pillName(V3PillStyle::Value s) {
  static const char *names[] = {"solid", "outline", "ghost", "brand", "onBrand", "danger"};
  return names[s];
}

// Shows each pill style in the same four forms, then the app bar controls, switches and themed
// buttons in one last section. A handler that does nothing stands for an enabled control, a null
// handler for a disabled one.
QWidget *buttonsSheet(Brightness brightness) {
  auto *frame = new GalleryFrame(QStringLiteral("组件 · 按钮与标签"), brightness);
  auto noop = [] {};
  for (auto style : V3PillStyle::values) {
    // One section for each style, so a style added to V3PillStyle::values appears here without
    // another edit, apart from its name in pillName().
    FlowLayout *row = frame->addFlowSection(QStringLiteral("PillButton · %1").arg(QLatin1String(pillName(style))));
    // The captions give heights as typed text. Only the large button gets its height, 44, as an
    // argument; the 33 and 29 come from the button itself, so a change there means changing these
    // captions by hand.
    row->addWidget(captioned(new PillButton(QStringLiteral("立即领取"), noop, {style, {}, false, false, {}}),
                             QStringLiteral("33")));
    // The same style with an icon and the compact flag set, to show both at the smaller size.
    row->addWidget(
        captioned(new PillButton(QStringLiteral("领取"), noop, {style, AppIconRef::line("gift"), true, false, {}}),
                  QStringLiteral("compact 29")));
    row->addWidget(captioned(
        new PillButton(QStringLiteral("开始下载"), noop, {style, AppIconRef::line("download"), false, false, 44}),
        QStringLiteral("large 44")));
    // Without a handler the button is drawn disabled; the rest of its options equal those of the
    // first button.
    row->addWidget(captioned(new PillButton(QStringLiteral("不可用"), nullptr, {style, {}, false, false, {}}),
                             QStringLiteral("disabled")));
  }
  FlowLayout *chips = frame->addFlowSection(QStringLiteral("IconTextChip · AppBar 按钮 · 开关 · 主题按钮"));
  // The chip sits in the slot the app bar puts round its actions, so it is drawn with the same
  // space about it as in the app.
  chips->addWidget(captioned(
      new AppBarActionSlot(new IconTextChip(QStringLiteral("全部已读"), AppIconRef::line("check-check"), noop, false),
                           std::nullopt),
      QStringLiteral("chip")));
  chips->addWidget(
      captioned(new AppBarActionSlot(new IconTextChip(QStringLiteral("加速中"), AppIconRef::line("zap"), noop, true),
                                     std::nullopt),
                QStringLiteral("selected")));
  // Here the null handler makes the difference, not a flag: text and icon are those of the first
  // chip.
  chips->addWidget(captioned(
      new AppBarActionSlot(new IconTextChip(QStringLiteral("全部已读"), AppIconRef::line("check-check"), nullptr),
                           std::nullopt),
      QStringLiteral("disabled")));
  chips->addWidget(captioned((new AppBarIconButton(AppIconRef::line("menu"), QStringLiteral("菜单"), noop))->inSlot(),
                             QStringLiteral("菜单")));
  chips->addWidget(
      captioned((new AppBarIconButton(AppIconRef::line("user"), QStringLiteral("我的"), nullptr))->inSlot(),
                QStringLiteral("disabled")));
  // The entry list is returned by a function and is empty, which is enough as the menu isn't
  // opened for the picture.
  chips->addWidget(captioned(new AppBarMenuButton([] { return std::vector<AppBarMenuButton::Entry>{}; }, nullptr),
                             QStringLiteral("更多")));
  chips->addWidget(captioned(new AppSwitch(true), QStringLiteral("on")));
  chips->addWidget(captioned(new AppSwitch(false), QStringLiteral("off")));
  // These four need no caption, since their own text tells them apart; they differ in the variant.
  chips->addWidget(makeThemedButton(QStringLiteral("确定"), ButtonVariant::filled));
  chips->addWidget(makeThemedButton(QStringLiteral("重试"), ButtonVariant::tonal));
  chips->addWidget(makeThemedButton(QStringLiteral("取消"), ButtonVariant::outlined));
  chips->addWidget(makeThemedButton(QStringLiteral("登录 / 注册"), ButtonVariant::text));
  // Takes the height left below the last section, so that the sections aren't pulled apart.
  frame->body()->addStretch();
  return frame;
}

// Shows the tiles in each tone, the file types, then chips and brand icons. The tones come from
// the enums' own value lists, while their names and icons come from tables beside them.
QWidget *tilesSheet(Brightness brightness) {
  auto *frame = new GalleryFrame(QStringLiteral("组件 · 图标块、文件类型与标签"), brightness);
  // Indexed by the tone's value, like v3Icons below. Both have six entries in the order of V3Tone,
  // blue first, and must grow together with it.
  static const char *v3Names[] = {"blue", "purple", "orange", "teal", "green", "gray"};
  FlowLayout *v3 = frame->addFlowSection(QStringLiteral("ToneIconTile (V3Tone)"));
  const char *v3Icons[] = {"calendar-check", "sparkles", "gift", "captions", "circle-check", "settings"};
  for (auto tone : V3Tone::values)
    v3->addWidget(captioned(
        new ToneIconTile(tone, new AppIcon(AppIconRef::line(v3Icons[tone]), 20, V3Tone::foreground(tone)), 40),
        QLatin1String(v3Names[tone])));

  // The seven names follow the order of IconTone::values for the same reason: the loop uses the
  // tone itself as the index.
  static const char *iconToneNames[] = {"blue", "teal", "green", "amber", "purple", "red", "slate"};
  FlowLayout *tones = frame->addFlowSection(QStringLiteral("IconToneTile (IconTone)"));
  for (auto tone : IconTone::values)
    tones->addWidget(
        captioned(new IconToneTile(AppIconRef::line("bell"), tone, 40), QLatin1String(iconToneNames[tone])));

  using M = FileTypeTile::MediaType;
  FlowLayout *files = frame->addFlowSection(QStringLiteral("FileTypeTile"));
  // No media type at all, first unlocked and then locked. The flag is the one difference between
  // the two tiles.
  files->addWidget(captioned(new FileTypeTile(std::nullopt, false, 44), QStringLiteral("无类型")));
  files->addWidget(captioned(new FileTypeTile(std::nullopt, true, 44), QStringLiteral("已锁定")));
  // Type and caption are kept in pairs here, so the order doesn't matter. The captions aren't
  // ASCII and go through fromUtf8(), where the tone names above can use QLatin1String.
  const std::pair<M, const char *> kinds[] = {{M::video, "视频"},    {M::audio, "音频"},    {M::image, "图片"},
                                              {M::subtitle, "字幕"}, {M::document, "文档"}, {M::archive, "压缩包"},
                                              {M::other, "其他"}};
  for (const auto &[kind, name] : kinds)
    files->addWidget(captioned(new FileTypeTile(kind, false, 44), QString::fromUtf8(name)));

  FlowLayout *chips = frame->addFlowSection(QStringLiteral("ToneChip · MagnetGlyph · 品牌图标"));
  chips->addWidget(new ToneChip(QStringLiteral("已过期"), V3ChipTone::gray));
  chips->addWidget(new ToneChip(QStringLiteral("生效中"), V3ChipTone::green));
  chips->addWidget(new ToneChip(QStringLiteral("失败"), V3ChipTone::danger));
  chips->addWidget(new ToneChip(QStringLiteral("会员"), V3ChipTone::brand));
  // The glyph takes a plain colour, so it is read from the frame's theme and follows the sheet's
  // brightness.
  chips->addWidget(captioned(new MagnetGlyph(64, IconTone::colors(themeOf(frame), IconTone::blue).foreground),
                             QStringLiteral("magnet 64")));
  // Takes the brand icons out of the known ones, so a newly added brand icon turns up here by
  // itself.
  for (const auto &icon : knownAppIcons())
    if (icon.brand) chips->addWidget(captioned(new BrandIcon(icon, 40), icon.nameText()));
  chips->addWidget(captioned(new BrandIcon(AppIconRef::brandIcon("app_logo"), 40), QStringLiteral("app_logo")));

  QVBoxLayout *rows = frame->addStackSection(QStringLiteral("ToneTitleRow"), 420);
  rows->addWidget(new ToneTitleRow(AppIconRef::line("hard-drive"), IconTone::teal, QStringLiteral("存储空间")));
  frame->body()->addStretch();
  return frame;
}

// Shows cards with rows, filter chips, tabs and progress bars, with fixed sample values and
// handlers that do nothing.
QWidget *listsSheet(Brightness brightness) {
  auto *frame = new GalleryFrame(QStringLiteral("组件 · 卡片、列表行、筛选与进度"), brightness);
  QVBoxLayout *cards = frame->addStackSection(QStringLiteral("AppCard · ActionRow · SectionHeader"), 620);
  auto *list = new QWidget;
  auto *listLayout = new QVBoxLayout(list);
  // The list has no margins or spacing of its own, so the distance to the card's edge comes from
  // the card's padding alone.
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listLayout->addWidget(new SectionHeader(QStringLiteral("最近添加"), QStringLiteral("共 2 项")));
  const AppTheme &theme = themeOf(frame);
  // Both helpers read the theme by reference while the sheet is being built; the labels get the
  // colours of the frame's brightness.
  auto title = [&](const QString &t) {
    return makePlainLabel(t, theme.text.bodyMedium.withWeight(600), theme.colors.onSurface);
  };
  auto sub = [&](const QString &t) {
    return makePlainLabel(t, AppTextStyles::tiny(theme).withSize(12), theme.colors.onSurfaceVariant);
  };
  listLayout->addWidget(new ActionRow(
      {new FileTypeTile(FileTypeTile::MediaType::video, false, 40), title(QStringLiteral("星际旅行.2024.1080p.mkv")),
       sub(QStringLiteral("2.35 GB · 下载中 42%")), new ToneChip(QStringLiteral("下载中"), V3ChipTone::brand), [] {},
       nullptr, 68, QMargins(4, 8, 4, 8)}));
  // A row for a magnet link that isn't resolved yet: no media type and a gray chip, against the
  // typed row above.
  listLayout->addWidget(
      new ActionRow({new FileTypeTile(std::nullopt, false, 40), title(QStringLiteral("magnet:?xt=urn:btih:…")),
                     sub(QStringLiteral("等待解析")), new ToneChip(QStringLiteral("等待"), V3ChipTone::gray), [] {},
                     nullptr, 68, QMargins(4, 8, 4, 8)}));
  cards->addWidget(new AppCard(list, AppCard::Options{{16, 12, 16, 12}, {}, 18, false, {}}));
  // The second card is the raised one. It also gets 6 of extra room at the bottom, which the flat
  // card does without.
  auto *raised = makePlainLabel(QStringLiteral("凸起卡片（elevated）"), theme.text.bodyMedium, theme.colors.onSurface);
  cards->addWidget(new AppCard(raised, AppCard::Options{{16, 14, 16, 14}, QMargins(0, 0, 0, 6), 18, true, {}}));

  FlowLayout *filters = frame->addFlowSection(QStringLiteral("CountFilterChip"));
  filters->addWidget(new CountFilterChip(QStringLiteral("全部"), 28, true, [] {}));
  filters->addWidget(new CountFilterChip(QStringLiteral("视频"), 12, false, [] {}));
  // A count of zero, to show how the chip looks when nothing matches.
  filters->addWidget(new CountFilterChip(QStringLiteral("音频"), 0, false, [] {}));
  filters->addWidget(new CountFilterChip(QStringLiteral("保险箱"), 3, false, [] {}));

  QVBoxLayout *tabs = frame->addStackSection(QStringLiteral("SegmentedTabs · GradientProgressBar · PulseScale"), 620);
  // One count for each tab, in the same order, with a zero among them. The second control passes
  // no counts and starts on its second tab.
  tabs->addWidget(new SegmentedTabs({QStringLiteral("下载中"), QStringLiteral("已完成"), QStringLiteral("做种")}, 0,
                                    nullptr, std::vector<int>{3, 0, 12}));
  tabs->addWidget(new SegmentedTabs({QStringLiteral("每日任务"), QStringLiteral("新手任务")}, 1, nullptr));
  // Empty, partly filled and beyond full: 1.7 shows what the bar does with a value above 1. That
  // one is also drawn 8 high, the two below 1 are 6 high.
  for (double v : {0.0, 0.35, 1.7}) {
    tabs->addWidget(sub(QStringLiteral("value %1").arg(v)));
    tabs->addWidget(new GradientProgressBar(v, v < 1 ? 6 : 8));
  }
  auto *chest = new PulseScale(new PillButton(QStringLiteral("开宝箱"), [] {},
                                              {V3PillStyle::solid, AppIconRef::line("gift"), false, false, {}}));
  // Aligned left so that the button keeps its own width and isn't stretched across the column.
  tabs->addWidget(chest, 0, Qt::AlignLeft);
  frame->body()->addStretch();
  return frame;
}

}  // namespace kit_sheets

OVRA_GALLERY_PAGE("kit_buttons", [] { return kit_sheets::buttonsSheet(Brightness::light); });
OVRA_GALLERY_PAGE("kit_buttons_dark", [] { return kit_sheets::buttonsSheet(Brightness::dark); });
OVRA_GALLERY_PAGE("kit_tiles", [] { return kit_sheets::tilesSheet(Brightness::light); });
OVRA_GALLERY_PAGE("kit_tiles_dark", [] { return kit_sheets::tilesSheet(Brightness::dark); });
// Builds the light sheet only; the buttons and tiles above have a dark page as well.
OVRA_GALLERY_PAGE("kit_lists", [] { return kit_sheets::listsSheet(Brightness::light); });

}  // namespace ovra::gallery
