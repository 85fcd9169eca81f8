/*
 * Presents a small text pill that lets mouse events pass through and decides for itself when to be
 * visible. Two inputs drive it, the controller's stateChanged signal and the position handed to
 * setPosition; both end in refresh, which works out the answer again from the controller's present
 * state, so no separate visibility flag has to be kept in step.
 */
#include "app/subtitles_ai/ui/asr_generating_badge.h"

#include "app/shell/ui/theme.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"

namespace ovra {

AsrGeneratingBadge::AsrGeneratingBadge(SubtitleAsrController *controller, QString file, QWidget *parent)
    : QLabel(parent), controller_(controller), file_(std::move(file)) {
  setText(QStringLiteral("字幕生成中…"));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Light text on a dark translucent pill reads over any frame of the video, in both themes.
  const AppTheme &theme = appTheme();
  setFont(theme.text.bodyMedium.withSize(12).font());
  setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; padding: %4px %5px; }")
                    .arg(cssColor(theme.overlay.ink), cssColor(theme.overlay.generatingBadge))
                    .arg(ThemeMetrics::smallPillRadius)
                    .arg(ThemeMetrics::badgePaddingV)
                    .arg(ThemeMetrics::badgePaddingH));
  adjustSize();
  if (controller_) {
    connect(controller_, &SubtitleAsrController::stateChanged, this, &AsrGeneratingBadge::refresh);
  }
  refresh();
}

void AsrGeneratingBadge::setPosition(std::chrono::microseconds position) {
  position_ = position;
  refresh();
}

bool AsrGeneratingBadge::shouldShow() const {
  if (!controller_) {
    return false;
  }
  const SubtitleAsrStage stage = controller_->state().stage;
  // Work on another file, or a window that is already recognised, keeps the pill hidden. During
  // recognition, a jump from a recognised window to an unrecognised one shows it with the next
  // setPosition.
  return (stage == SubtitleAsrStage::preparingModel || stage == SubtitleAsrStage::recognizing) &&
         controller_->currentFile() == file_ && !controller_->isWindowRecognizedAt(position_);
}

void AsrGeneratingBadge::refresh() { setVisible(shouldShow()); }

}  // namespace ovra
