#pragma once

#include "app/core/app_logger.h"
#include "app/player/ui/player_page_env.h"
#include "app/player/domain/native_player_types.h"
#include "app/player/domain/player_track_map.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ovra {

class PlaybackReadinessWaiter;

// The state of one player page: the session of the file, its opening, the readiness wait, the player's
// failure, the controls, and the gestures. Views read it and call its operations; every change ends in
// one changed() signal, so a view updates once per step. Work that awaits checks afterwards that the
// page is still mounted; whatever it obtained after the page went (a session) is released.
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
  QCoro::Task<void> openFile();
  QCoro::Task<bool> waitForReadiness();
  QCoro::Task<void> detectSubtitlesAndPlay();
  QCoro::Task<void> openPlayer(PlayerStreamSession session, SubtitleCatalog catalog);
  QCoro::Task<void> retryOpen();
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
  QCoro::Task<void> readVolume();
  void onSurfaceTap();
  void onSeekDragStart(double x);
  void onSeekDragUpdate(double x, double pageWidth);
  void onSeekDragEnd();
  void onSeekDragCancel();
  void onVolumeDragStart(double y);
  void onVolumeDragUpdate(double y, double pageHeight);
  QCoro::Task<void> onVolumeDragEnd();
  void onVolumeDragCancel();
  QCoro::Task<void> togglePlayPause(NativePlayerState state);
  QCoro::Task<void> replayFromStart();
  QCoro::Task<void> seekTo(PlayerDuration position);
  QCoro::Task<void> applyVolume(double volume);
  QCoro::Task<void> showMoreMenu();
  // Handles the more menu's choice (the page's sheet gives it).
  QCoro::Task<void> onMenuAction(std::optional<PlayerMenuAction> action);
  // The subtitle side's own rescan (it reports what it found); without one the menu detects again here.
  void setSubtitleRescan(std::function<QCoro::Task<>()> rescan) { subtitleRescan_ = std::move(rescan); }

  // ---- Listeners ----
  void onPlayerState(const NativePlayerState &state);
  void onPlayerError(const AppErrorPtr &error);
  void onTasksChanged();
  QCoro::Task<void> checkBufferGuard(PlayerStreamSession session, NativePlayerState state);

  // ---- What the views read ----
  struct Fields {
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
    PlayerDuration seekSpan{0};
    PlayerDuration seekDuration{0};
    bool volumeDragging = false;
    double volumeStartY = 0;
    double volumeBase = 0;
    double volumeShown = 0;
    double volumeApplied = 0;
    bool replaying = false;
    bool bufferCheckInFlight = false;
  };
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
  std::function<QCoro::Task<>()> subtitleRescan_;
  void update() { emit changed(); }
  void stopReadinessWait();
  void cancelHideTimer();
  QCoro::Task<void> surfaceStep();
  QCoro::Task<void> waitFrames(int frames);
  // A timed pause of the page's own work. Teardown ends every pending pause at once: its coroutine
  // resumes, sees the page unmounted and ends, instead of waiting on a timer nothing fires any more.
  struct PauseAwaiter;
  struct PendingPause {
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;
  };
  QCoro::Task<void> pause(std::chrono::milliseconds delay);
  void endPause(quint64 id);
  void endPauses();
  QCoro::Task<void> autoSelectSubtitle(QString playerTrackId);
  void toastFailure(const AppErrorPtr &error);
  qint64 positionBytes(const PlayerStreamSession &session, PlayerDuration position,
                       std::optional<PlayerDuration> duration) const;

  PlayerPageEnv env_;
  std::optional<QString> taskId_;
  std::optional<QString> resourceId_;
  std::optional<QString> resourceFileId_;
  bool mounted_ = true;
  Fields f_;
  std::shared_ptr<PlaybackReadinessWaiter> readinessWaiter_;
  std::unique_ptr<Timer> hideTimer_;
  std::map<quint64, PendingPause> pauses_;
  quint64 nextPause_ = 0;
  QList<QMetaObject::Connection> connections_;
  AppLogger autoSubtitleLog_{QStringLiteral("player.autoSubtitle")};
  AppLogger serviceLog_{QStringLiteral("player.service")};
};

// "01:15", "1:02:05".
QString formatPlaybackTime(PlayerDuration position);

}  // namespace ovra
