#pragma once

#include "app/player/domain/native_player_types.h"
#include "app/player/ui/player_page_part.h"

#include <qcoro/qcorotask.h>

namespace ovra {

// The page's playback controls: the seek and volume drags over the video and the play, pause, replay,
// seek and volume actions, each ending in the player's answer (a failure shows as a toast).
class PlayerPageGestures : public PlayerPagePart {
 public:
  explicit PlayerPageGestures(const PlayerPagePart &part) : PlayerPagePart(part) {}

  void onSeekDragStart(double x);
  void onSeekDragUpdate(double x, double pageWidth);
  void onSeekDragEnd();
  void onSeekDragCancel();
  void onVolumeDragStart(double y);
  void onVolumeDragUpdate(double y, double pageHeight);
  QCoro::Task<void> onVolumeDragEnd();
  void onVolumeDragCancel();
  QCoro::Task<void> readVolume();
  QCoro::Task<void> togglePlayPause(NativePlayerState state);
  QCoro::Task<void> replayFromStart();
  QCoro::Task<void> seekTo(PlayerDuration position);
  QCoro::Task<void> applyVolume(double volume);
};

}  // namespace ovra
