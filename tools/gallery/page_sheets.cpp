// A sample list page assembled from the kit the way feature pages use it: app bar, filter chips, an
// inline error above the rows, the rows themselves and the end-of-list line.

#include <QLabel>
#include <QVBoxLayout>

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/tone_tiles.h"
#include "tools/gallery/flow_layout.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace page_sheets {

// Builds one full page from fixed sample values and registers a factory for it under
// "sample_list_page". An unparented page widget gets a column without margins: the app bar on top,
// and below it a body that stacks tabs, chips, an error card and a card of rows. The theme is
// looked up once from the page and colours the background and the row labels. The callbacks are
// empty or null, so a press changes nothing in the sample data. Every call creates a new tree,
// which the caller takes over.
QWidget *sampleListPage() {
  auto *page = new QWidget;
  const AppTheme &theme = themeOf(page);
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  // A plain QWidget paints its Window colour only with auto-fill on, so this colour and the flag
  // above work as a pair. Editing a copy of the palette keeps its other roles.
  pal.setColor(QPalette::Window, theme.pageBackground);
  page->setPalette(pal);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *bar = new AppBar(QStringLiteral("传输"));
  bar->setLeading((new AppBarIconButton(AppIconRef::line("menu"), QStringLiteral("菜单"), [] {}))->inSlot());
  bar->addAction(new AppBarActionSlot(new IconTextChip(QStringLiteral("全部开始"), AppIconRef::line("play"), [] {}),
                                      std::nullopt));
  bar->addAction(new AppBarMenuButton([] { return std::vector<AppBarMenuButton::Entry>{}; }, nullptr));
  column->addWidget(bar);

  auto *body = new QWidget;
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(20, 14, 20, 14);
  bodyColumn->setSpacing(12);
  bodyColumn->addWidget(new SegmentedTabs({QStringLiteral("下载中"), QStringLiteral("已完成"), QStringLiteral("做种")},
                                          0, nullptr, std::vector<int>{2, 5, 0}));
  auto *chips = new QWidget;
  auto *flow = new FlowLayout(chips, 8, 8);
  // The chip counts agree with the rest of the page: one video and one audio make 2, the number of
  // sample rows and the first tab's count.
  flow->addWidget(new CountFilterChip(QStringLiteral("全部"), 2, true, [] {}));
  flow->addWidget(new CountFilterChip(QStringLiteral("视频"), 1, false, [] {}));
  flow->addWidget(new CountFilterChip(QStringLiteral("音频"), 1, false, [] {}));
  bodyColumn->addWidget(chips);
  bodyColumn->addWidget(
      new InlineErrorCard({QStringLiteral("网络连接失败"), QStringLiteral("请检查网络连接后重试"), false}, [] {}));

  auto *rows = new QWidget;
  auto *rowsColumn = new QVBoxLayout(rows);
  rowsColumn->setContentsMargins(0, 0, 0, 0);
  rowsColumn->setSpacing(0);
  struct Sample {
    FileTypeTile::MediaType type;
    const char *name;
    const char *line;
    // Typed in by hand to match the line text, not computed: 1.8 / 4.2 is about 0.43 and 210 / 260
    // about 0.81. Change both together.
    double progress;
  } samples[] = {
      {FileTypeTile::MediaType::video, "纪录片.第一集.2160p.mp4", "1.8 GB / 4.2 GB · 3.1 MB/s", 0.43},
      {FileTypeTile::MediaType::audio, "原声大碟.flac", "210 MB / 260 MB · 等待中", 0.81},
  };
  for (const auto &s : samples) {
    // The status line and the progress bar share one widget, so the row can take them as a single
    // block.
    auto *text = new QWidget;
    auto *textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(6);
    textColumn->addWidget(makePlainLabel(QString::fromUtf8(s.line), AppTextStyles::tiny(theme).withSize(12),
                                         theme.colors.onSurfaceVariant));
    textColumn->addWidget(new GradientProgressBar(s.progress, 6));
    rowsColumn->addWidget(new ActionRow(
        {new FileTypeTile(s.type, false, 42),
         makePlainLabel(QString::fromUtf8(s.name), theme.text.bodyMedium.withWeight(600), theme.colors.onSurface), text,
         (new AppBarIconButton(AppIconRef::line("pause"), QStringLiteral("暂停"), [] {}))->inSlot(), [] {}, nullptr, 76,
         QMargins(4, 8, 4, 8)}));
  }
  bodyColumn->addWidget(new AppCard(rows, AppCard::Options{{14, 6, 14, 6}, {}, 18, false, {}}));
  bodyColumn->addWidget(new ListEndMarker);
  bodyColumn->addStretch();
  // The stretch of 1 hands the body all height the bar does not need. Inside the body, the
  // trailing stretch absorbs the surplus, so the rows stay at the top.
  column->addWidget(body, 1);
  return page;
}

}  // namespace page_sheets

OVRA_GALLERY_PAGE("sample_list_page", [] { return page_sheets::sampleListPage(); });

}  // namespace ovra::gallery
