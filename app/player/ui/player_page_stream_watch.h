#pragma once

#include "app/player/domain/native_player_types.h"
#include "app/player/ui/player_page_part.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

// Follows playback of a file that is still downloading: asks downloads for the pieces at the playing
// position, holds playback while too little is buffered ahead, and turns the session local once its
// task has finished.
class PlayerPageStreamWatch : public PlayerPagePart {
 public:
  explicit PlayerPageStreamWatch(const PlayerPagePart &part) : PlayerPagePart(part) {}

  // A new state of the player while the page has a session.
  void onPlaybackState(const NativePlayerState &state);
  QCoro::Task<void> checkBufferGuard(PlayerStreamSession session, NativePlayerState state);
  void onTasksChanged();

 private:
  qint64 positionBytes(const PlayerStreamSession &session, PlayerDuration position,
                       std::optional<PlayerDuration> duration) const;
};

}  // namespace ovra
