// The subtitle panel of the player page (empty, every kind of entry), each state of its AI row, the
// settings and source-language sheets and the confirm dialogs.

#include "app/player/ui/subtitle_panel.h"
#include "app/player/ui/subtitle_sheets.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"
#include "tools/gallery/gallery_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace ovra::gallery {

namespace subtitles_sheets {

// Handlers that only draw the AI row, as the app's does.
SubtitlePanelHandlers aiRowHandlers() {
  SubtitlePanelHandlers handlers;
  handlers.aiRowView = [](const SubtitleTranslateRow &row, SubtitleAiRowHandlers rowHandlers, QWidget *parent) {
    // The parameter is taken by value and moved on, which avoids a second copy of the callbacks.
    // The view is created under the given parent, so Qt deletes it along with that parent.
    return new SubtitleAiRowView(row, std::move(rowHandlers), parent);
  };
  return handlers;
}

// A stand-in video area with the panel docked to its right edge at the panel's own width.
class PlayerWithPanel : public QWidget {
 public:
  // The panel is a child of this widget and is deleted with it. No layout holds it, so its
  // position comes only from resizeEvent.
  explicit PlayerWithPanel(const SubtitlePanelModel &model) : panel_(new SubtitlePanel(model, aiRowHandlers(), this)) {}

 protected:
  void resizeEvent(QResizeEvent *event) override {
    // Width is worked out again on every resize. If widthFor returned 360 for a 1280 wide page,
    // the panel would start at x = 920 and end flush with the right edge, at full height.
    const int width = SubtitlePanel::widthFor(event->size().width());
    panel_->setGeometry(event->size().width() - width, 0, width, event->size().height());
  }
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x1b, 0x23, 0x30));
    painter.setPen(QColor(255, 255, 255, 200));
    // The rectangle stops where the panel begins, so the line is centred in the uncovered part of
    // the picture. At a height of 720 it spans y 600 to 660, which leaves 60 pixels free below.
    painter.drawText(QRect(0, height() - 120, width() - SubtitlePanel::widthFor(width()), 60), Qt::AlignCenter,
                     QStringLiteral("Hello there, general."));
  }

 private:
  SubtitlePanel *panel_;
};

// Sets just the fields that every sample entry needs. The rarer ones (isForced, isBitmap, reason)
// keep their defaults until filledModel sets them.
SubtitleChoice choice(const QString &id, const QString &title, const QString &source, const QString &language,
                      const QString &format, bool loaded, bool selected = false) {
  SubtitleChoice c;
  c.id = id;
  c.title = title;
  c.sourceLabel = source;
  c.languageLabel = language;
  c.formatLabel = format;
  c.loaded = loaded;
  c.selected = selected;
  return c;
}

// Message and flags such as paused or resumable stay at their defaults, and aiRows changes them on
// the returned row. Progress is given as a fraction, for example 0.64.
SubtitleTranslateRow row(SubtitleTranslateRowState state, const QString &label, double progress = 0) {
  SubtitleTranslateRow r;
  r.state = state;
  r.label = label;
  r.progress = progress;
  return r;
}

SubtitlePanelModel filledModel() {
  SubtitlePanelModel model;
  model.subtitlesOn = true;
  // Order matters here, because the lines after the list address entries by index. Only the first
  // entry passes true for selected.
  model.entries = {
      choice(QStringLiteral("ext:0"), QStringLiteral("Movie.en.srt"), QStringLiteral("本机字幕"),
             QStringLiteral("English"), QStringLiteral("SRT"), true, true),
      choice(QStringLiteral("ext:1"), QStringLiteral("[字幕组] Movie.2024.1080p.BluRay.x264.chs&eng.ass"),
             QStringLiteral("资源字幕"), QStringLiteral("中文"), QStringLiteral("ASS"), true),
      choice(QStringLiteral("mk:3"), QStringLiteral("日本語"), QStringLiteral("内嵌字幕"), QStringLiteral("日本語"),
             QStringLiteral("ASS"), true),
      choice(QStringLiteral("mk:4"), QStringLiteral("Signs & Songs"), QStringLiteral("内嵌字幕"),
             QStringLiteral("English"), QString(), true),
      choice(QStringLiteral("mk:5"), QStringLiteral("PGS"), QStringLiteral("内嵌字幕"), QString(), QString(), true),
      choice(QStringLiteral("local:/v/Movie.ko.vtt"), QStringLiteral("Movie.ko.vtt"), QStringLiteral("本机字幕"),
             QStringLiteral("한국어"), QStringLiteral("VTT"), false),
  };
  // Indexes 3, 4 and 5 are "Signs & Songs", "PGS" and the Korean .vtt file, the one entry with
  // loaded false. Inserting an entry before them means shifting these numbers.
  model.entries[3].isForced = true;
  model.entries[4].isBitmap = true;
  model.entries[5].reason = QStringLiteral("播放器尚未加载该字幕");
  model.aiRow = row(SubtitleTranslateRowState::idle, kTranslateRowLabel);
  return model;
}

QWidget *aiRows() {
  auto *page = new QWidget;
  // A child widget does not paint its palette's Window colour unless this is on, so the black set
  // below would be lost once the page is embedded.
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::black);
  page->setPalette(palette);
  auto *column = new QVBoxLayout(page);
  column->setSpacing(0);
  SubtitleTranslateRow failed = row(SubtitleTranslateRowState::failed, kGenerateRowLabel);
  failed.message = QStringLiteral("该设备暂不支持字幕生成");
  // This row and the paused one share the asrRecognizing state and differ in their flag and
  // progress.
  SubtitleTranslateRow resumable = row(SubtitleTranslateRowState::asrRecognizing, kGenerateRowLabel, 0.37);
  resumable.resumable = true;
  SubtitleTranslateRow paused = row(SubtitleTranslateRowState::asrRecognizing, kGenerateRowLabel, 0.52);
  paused.paused = true;
  SubtitleTranslateRow readyGenerated = row(SubtitleTranslateRowState::ready, kGenerateRowLabel);
  readyGenerated.showRegenerate = true;
  readyGenerated.regenerateSuggested = true;
  SubtitleTranslateRow readyTranslated = row(SubtitleTranslateRowState::ready, kTranslateRowLabel);
  readyTranslated.bilingual = false;
  // The vector copies the named rows, so their flags have to be set before this point.
  const std::vector<SubtitleTranslateRow> rows{
      row(SubtitleTranslateRowState::needLogin, kTranslateRowLabel),
      row(SubtitleTranslateRowState::idle, kTranslateRowLabel),
      row(SubtitleTranslateRowState::asrIdle, kGenerateRowLabel),
      row(SubtitleTranslateRowState::asrDownloading, kGenerateRowLabel),
      row(SubtitleTranslateRowState::preparingModel, kTranslateRowLabel, 0.12),
      row(SubtitleTranslateRowState::translating, kTranslateRowLabel, 0.64),
      row(SubtitleTranslateRowState::asrRecognizing, kGenerateRowLabel, 0.2),
      resumable,
      paused,
      readyTranslated,
      readyGenerated,
      failed,
      row(SubtitleTranslateRowState::failed, kTranslateRowLabel),
  };
  for (const SubtitleTranslateRow &r : rows) {
    // Created without a parent; addWidget hands it to the page, which then owns it.
    auto *view = new SubtitleAiRowView(r, {});
    view->setMaximumWidth(440);
    column->addWidget(view);
  }
  // Takes up the spare height, so the rows stay packed at the top.
  column->addStretch(1);
  return page;
}

QWidget *sheets() {
  auto *page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor(0x60, 0x64, 0x70));
  page->setPalette(palette);
  auto *grid = new QHBoxLayout(page);
  grid->setSpacing(24);
  auto *left = new QVBoxLayout;
  // With a stretch only above them, the two sheets sit at the bottom of their column.
  left->addStretch(1);
  left->addWidget(new SubtitleSourceSheetContent([] {}));
  left->addWidget(new SourceLanguageSheetContent([](const QString &) {}));
  // Both columns get stretch 1 and so share the width equally. Adding the layout here also makes
  // its sheets children of the page.
  grid->addLayout(left, 1);
  auto *right = new QVBoxLayout;
  right->addStretch(1);
  // The last value is true for the two deletions and false for regenerating, so both variants are
  // drawn.
  const std::vector<SubtitleConfirm> dialogs{
      {QStringLiteral("删除这部片的AI字幕？"), QStringLiteral("删除后可重新生成。"), QStringLiteral("取消"),
       QStringLiteral("删除"), true},
      {QStringLiteral("删除这个字幕文件？"), QStringLiteral("只删除这个字幕文件，视频文件不受影响。"),
       QStringLiteral("取消"), QStringLiteral("删除"), true},
      {QStringLiteral("重新生成中文字幕"),
       QStringLiteral("重新生成会重新计费：会员免费；非会员每天前 1 个视频免费，超出后每个 30 晶石。"),
       QStringLiteral("取消"), QStringLiteral("重新生成"), false},
  };
  for (const SubtitleConfirm &request : dialogs) {
    auto *dialog = new SubtitleConfirmDialog(request);
    // Qt::Widget clears any window type, so the dialog is laid out in the column as an ordinary
    // child instead of opening as its own window.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAutoFillBackground(true);
    right->addWidget(dialog);
  }
  // Together with the stretch above the dialogs, this centres them vertically.
  right->addStretch(1);
  grid->addLayout(right, 1);
  return page;
}

}  // namespace subtitles_sheets

// The page is built inside the lambda, when it is called, because a QWidget can't be created
// before the QApplication exists. It is returned without a parent, so the caller has to take
// ownership.
OVRA_GALLERY_PAGE("subtitle_panel_empty", [] {
  SubtitlePanelModel model;
  model.aiRow = subtitles_sheets::row(SubtitleTranslateRowState::asrIdle, kGenerateRowLabel);
  return new subtitles_sheets::PlayerWithPanel(model);
});
OVRA_GALLERY_PAGE("subtitle_panel_entries",
                  [] { return new subtitles_sheets::PlayerWithPanel(subtitles_sheets::filledModel()); });
OVRA_GALLERY_PAGE("subtitle_ai_rows", [] { return subtitles_sheets::aiRows(); });
OVRA_GALLERY_PAGE("subtitle_sheets", [] { return subtitles_sheets::sheets(); });

}  // namespace ovra::gallery
