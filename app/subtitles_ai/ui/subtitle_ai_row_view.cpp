/*
 * Lays out one row of the subtitle panel: an icon, a label with an optional second line, chips at
 * the end and a thin progress bar painted along the bottom. The constructor derives tone, texts,
 * chip kind and progress once through subtitleRowLook and nothing updates them later, so a changed
 * state needs a new view. Taps leave through the handlers, each tested before its call because it
 * may be empty.
 */
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

namespace {

QColor toneColor(SubtitleRowTone tone) {
  switch (tone) {
    case SubtitleRowTone::bright:
      return SubtitlePanelColors::bright();
    case SubtitleRowTone::dim:
      return SubtitlePanelColors::dim();
    case SubtitleRowTone::half:
      return SubtitlePanelColors::half();
  }
  // Reached only by a value outside the listed tones; it gives the function a result on every
  // path.
  return SubtitlePanelColors::bright();
}

}  // namespace

SubtitleAiRowView::SubtitleAiRowView(const SubtitleTranslateRow &row, Handlers handlers, QWidget *parent)
    : QWidget(parent), row_(row), look_(subtitleRowLook(row)), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("subtitle-ai-row"));
  setCursor(Qt::PointingHandCursor);
  const QColor tone = toneColor(look_.tone);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 14);
  layout->setSpacing(12);
  auto *icon = new AppIcon(AppIconRef::line("sparkles"), 20, tone, this);
  layout->addWidget(icon, 0, Qt::AlignTop);

  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto *label = makePlainLabel(row.label, subtitlePanelText(14, 600), tone, this);
  label->setObjectName(QStringLiteral("subtitle-ai-row-label"));
  texts->addWidget(label);
  if (look_.secondLine) {
    auto *second = new QLabel(*look_.secondLine, this);
    second->setObjectName(QStringLiteral("subtitle-ai-row-detail"));
    second->setTextFormat(Qt::PlainText);
    second->setWordWrap(true);
    const QFontMetrics metrics(second->font());
    second->setMaximumHeight(metrics.lineSpacing() * 4 + 2);  // at most four lines
    const QColor color = look_.secondLineIsError ? SubtitlePanelColors::error() : SubtitlePanelColors::half();
    styleLabel(second, subtitlePanelText(12), color);
    texts->addWidget(second);
  }
  layout->addLayout(texts, 1);

  // Capturing this is enough: the chips that hold the callback are children of the row and do not
  // outlive it.
  const auto tap = [this] {
    if (handlers_.onTap) {
      handlers_.onTap();
    }
  };
  switch (look_.chip) {
    case SubtitleRowChipKind::none:
      break;
    case SubtitleRowChipKind::plain:
    case SubtitleRowChipKind::percentage:
      layout->addWidget(new SubtitlePanelChip(look_.chipText, SubtitlePanelChip::Kind::plain, tap, this));
      break;
    case SubtitleRowChipKind::primary:
      layout->addWidget(new SubtitlePanelChip(look_.chipText, SubtitlePanelChip::Kind::primary, tap, this));
      break;
    case SubtitleRowChipKind::disabled:
      // The empty callback means that this chip starts no action of its own.
      layout->addWidget(new SubtitlePanelChip(look_.chipText, SubtitlePanelChip::Kind::disabled, {}, this));
      break;
    case SubtitleRowChipKind::readyChips: {
      auto *ready = makePlainLabel(look_.chipText, subtitlePanelText(12), SubtitlePanelColors::dim(), this);
      layout->addWidget(ready);
      if (row.showBilingualSwitch) {
        // Fixed when the chip is built: a bilingual row will ask for false, a single-language row
        // for true. The chip's text names the mode in force, not the one a tap switches to.
        const bool next = !row.bilingual;
        auto *chip = new SubtitlePanelChip(
            row.bilingual ? QStringLiteral("双语") : QStringLiteral("单语"), SubtitlePanelChip::Kind::plain,
            [this, next] {
              if (handlers_.onBilingual) {
                handlers_.onBilingual(next);
              }
            },
            this);
        chip->setObjectName(QStringLiteral("subtitle-ai-row-bilingual"));
        layout->addWidget(chip);
      }
      if (row.showRegenerate) {
        auto *chip = new SubtitlePanelChip(
            QStringLiteral("重新生成"), SubtitlePanelChip::Kind::plain,
            [this] {
              if (handlers_.onRegenerate) {
                handlers_.onRegenerate();
              }
            },
            this);
        chip->setObjectName(QStringLiteral("subtitle-ai-row-regenerate"));
        layout->addWidget(chip);
      }
      break;
    }
  }
}

// Makes the whole row a tap target with the same handler as its main chip. Only a left-button
// release inside the row counts, so dragging out before letting go cancels the tap.
void SubtitleAiRowView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && handlers_.onTap) {
    handlers_.onTap();
  }
  QWidget::mouseReleaseEvent(event);
}

void SubtitleAiRowView::paintEvent(QPaintEvent *) {
  if (!look_.progressBar) {
    return;
  }
  // A 2 px bar in the accent colour over a faint track along the bottom edge.
  QPainter painter(this);
  // The track keeps the 16 px side margins of the layout and starts 4 px above the bottom edge,
  // within the 14 px bottom margin, so it stays clear of the texts. In a row 332 px wide it is 300
  // px long.
  const QRect track(16, height() - 4, width() - 32, 2);
  painter.fillRect(track, appTheme().overlay.trackFaint);
  // The filled length is cut to whole pixels: progress 0.5 on a 300 px track fills 150 px, and
  // 0.333 fills 99 px.
  painter.fillRect(QRect(track.left(), track.top(), int(track.width() * *look_.progressBar), 2),
                   SubtitlePanelColors::accent());
}

}  // namespace ovra
