#pragma once

#include "app/core/app_logger.h"
#include "app/player/domain/native_player_types.h"
#include "app/player/ui/page_timed_pauses.h"
#include "app/player/ui/player_page_env.h"
#include "app/player/ui/player_page_fields.h"
#include "app/player/ui/player_page_gestures.h"
#include "app/player/ui/player_page_opening.h"
#include "app/player/ui/player_page_stream_watch.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// The state of one player page: the session of the file, its opening, the readiness wait, the player's
// failure, the controls, and the gestures. Views read it and call its operations; every change ends in
// one changed() signal, so a view updates once per step. Work that awaits checks afterwards that the
// page is still mounted; whatever it obtained after the page went (a session) is released.
// It keeps the page's lifecycle, the controls' visibility and the more menu; opening the file, the
// gestures and following a live stream are its parts.
class PlayerPageState : public QObject {
  Q_OBJECT

 public:
  PlayerPageState(PlayerPageEnv env, std::optional<QString> taskId, std::optional<QString> resourceId,
                  std::optional<QString> resourceFileId, QObject *parent = nullptr);
  ~PlayerPageState() override;

  // Starts the surface step, the open procedure and the hide timer.
  void start();
  bool isMounted() const { return mounted_; }
  const PlayerPageEnv &env() const { return env_; }

  // ---- Opening and lifecycle ----
  QCoro::Task<void> openFile() { return opening_.openFile(); }
  QCoro::Task<bool> waitForReadiness() { return opening_.waitForReadiness(); }
  QCoro::Task<void> detectSubtitlesAndPlay() { return opening_.detectSubtitlesAndPlay(); }
  QCoro::Task<void> openPlayer(PlayerStreamSession session, SubtitleCatalog catalog) {
    return opening_.openPlayer(std::move(session), std::move(catalog));
  }
  QCoro::Task<void> retryOpen() { return opening_.retryOpen(); }
  void reportPlayerError(const AppErrorPtr &error, const QString &source);
  void requestClose();
  QCoro::Task<void> closePage();
  QCoro::Task<void> releasePlayback();
  // Stops everything when the page goes, also without closePage.
  void dispose();

  // ---- Controls ----
  void scheduleControlsHide();
  void revealControls();
  void toggleLock();
  void toggleSubtitlePanel();
  void openSubtitlePanel();
  void closeSubtitlePanel();
  QString subtitleButtonLabel() const;
  QCoro::Task<void> readVolume() { return gestures_.readVolume(); }
  void onSurfaceTap();
  void onSeekDragStart(double x) { gestures_.onSeekDragStart(x); }
  void onSeekDragUpdate(double x, double pageWidth) { gestures_.onSeekDragUpdate(x, pageWidth); }
  void onSeekDragEnd() { gestures_.onSeekDragEnd(); }
  void onSeekDragCancel() { gestures_.onSeekDragCancel(); }
  void onVolumeDragStart(double y) { gestures_.onVolumeDragStart(y); }
  void onVolumeDragUpdate(double y, double pageHeight) { gestures_.onVolumeDragUpdate(y, pageHeight); }
  QCoro::Task<void> onVolumeDragEnd() { return gestures_.onVolumeDragEnd(); }
  void onVolumeDragCancel() { gestures_.onVolumeDragCancel(); }
  QCoro::Task<void> togglePlayPause(NativePlayerState state) { return gestures_.togglePlayPause(std::move(state)); }
  QCoro::Task<void> replayFromStart() { return gestures_.replayFromStart(); }
  QCoro::Task<void> seekTo(PlayerDuration position) { return gestures_.seekTo(position); }
  QCoro::Task<void> applyVolume(double volume) { return gestures_.applyVolume(volume); }
  QCoro::Task<void> showMoreMenu();
  // Handles the more menu's choice (the page's sheet gives it).
  QCoro::Task<void> onMenuAction(std::optional<PlayerMenuAction> action);
  // The subtitle side's own rescan (it reports what it found); without one the menu detects again here.
  void setSubtitleRescan(std::function<QCoro::Task<>()> rescan) { subtitleRescan_ = std::move(rescan); }

  // ---- Listeners ----
  void onPlayerState(const NativePlayerState &state);
  void onPlayerError(const AppErrorPtr &error);
  void onTasksChanged();
  QCoro::Task<void> checkBufferGuard(PlayerStreamSession session, NativePlayerState state) {
    return streamWatch_.checkBufferGuard(std::move(session), std::move(state));
  }

  // ---- What the views read ----
  using Fields = PlayerPageFields;
  const Fields &fields() const { return f_; }
  // Has a session and is neither opening, failed nor waiting.
  bool isActive() const;
  // The player's latest state (the idle constant when there is none).
  NativePlayerState playerState() const;
  bool hasHideTimer() const { return hideTimer_ != nullptr; }

 signals:
  void changed();
  // The page shows the more menu; it answers through onMenuAction.
  void moreMenuRequested(bool live);
  void infoSheetRequested();
  // Playback jumped to a position at the user's request (a seek, or the replay from the start).
  void seekCompleted(ovra::PlayerDuration position);

 private:
  friend class PlayerPageGestures;

  PlayerPagePart part() { return PlayerPagePart(*this, f_, env_, mounted_, pauses_); }
  void update() { emit changed(); }
  void cancelHideTimer();
  QCoro::Task<void> surfaceStep();
  void toastFailure(const AppErrorPtr &error);

  PlayerPageEnv env_;
  bool mounted_ = true;
  Fields f_;
  PageTimedPauses pauses_;
  PlayerPageOpening opening_;
  PlayerPageGestures gestures_;
  PlayerPageStreamWatch streamWatch_;
  std::function<QCoro::Task<>()> subtitleRescan_;
  std::unique_ptr<Timer> hideTimer_;
  QList<QMetaObject::Connection> connections_;
  AppLogger serviceLog_{QStringLiteral("player.service")};
};

// "01:15", "1:02:05".
QString formatPlaybackTime(PlayerDuration position);

}  // namespace ovra
