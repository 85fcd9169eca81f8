/*
 * Gathers the session, the open and error status, the view flags and the running drag's numbers of
 * a player page in one plain struct. The defaults describe a page that is still opening, with its
 * controls visible.
 */
#pragma once

#include "app/core/app_error.h"
#include "app/player/domain/native_player_types.h"
#include "app/player/domain/player_downloads_port.h"
#include "app/player/domain/player_track_map.h"

#include <QString>

#include <optional>

namespace ovra {

// What the views of one player page read of its state.
struct PlayerPageFields {
  std::optional<PlayerStreamSession> session;
  SubtitleCatalog catalog;
  PlayerTrackMap playerTracks;
  bool opening = true;
  AppErrorPtr openError;
  std::optional<QString> openErrorText;
  bool waitingForReadiness = false;
  std::optional<QString> readinessMessage;
  AppErrorPtr playerError;
  bool surfaceEnabled = false;
  bool closing = false;
  bool released = false;
  bool playbackReleased = false;
  bool controlsVisible = true;
  bool locked = false;
  bool subtitlePanelOpen = false;
  bool bufferHold = false;
  std::optional<double> playerVolume;
  bool volumeReadInFlight = false;
  // Gestures.
  bool seeking = false;
  double seekStartX = 0;
  PlayerDuration seekStartPosition{0};
  PlayerDuration seekTarget{0};
  // Playback time that a drag across the full page width covers.
  PlayerDuration seekSpan{0};
  // File length captured at drag start; the upper limit for seekTarget.
  PlayerDuration seekDuration{0};
  bool volumeDragging = false;
  double volumeStartY = 0;
  double volumeBase = 0;
  double volumeShown = 0;
  // Level last sent to the player, against which the next one-point step is measured.
  double volumeApplied = 0;
  bool replaying = false;
  bool bufferCheckInFlight = false;
};

}  // namespace ovra
