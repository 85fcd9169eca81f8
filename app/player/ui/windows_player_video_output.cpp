// The backend's video output: the one OpenGL view over its kernel, moved between the pages that show it.
#include "app/player/domain/windows_player.h"

#include "app/player/ui/mpv_video_view.h"

#include <QWidget>

namespace ovra {

MpvVideoView *WindowsPlayer::videoOutput(QWidget *host) {
  if (!videoOutput_) {
    videoOutput_ = new MpvVideoView(&kernel(), host);
  } else if (videoOutput_->parentWidget() != host) {
    // Within one window the view keeps its GL context; moved to another window it makes a new one.
    videoOutput_->setParent(host);
  }
  videoOutput_->show();
  return videoOutput_;
}

void WindowsPlayer::parkVideoOutput(QWidget *host) {
  if (!videoOutput_ || !host || videoOutput_->parentWidget() != host) {
    return;
  }
  QWidget *window = host->window();
  videoOutput_->hide();
  if (window != host) {
    videoOutput_->setParent(window);
    videoOutput_->hide();
  }
}

}  // namespace ovra
