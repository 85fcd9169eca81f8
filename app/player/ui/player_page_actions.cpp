// The controls' actions, gestures and listeners of the player page's state.
#include "app/core/user_messages.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/domain/readiness/playback_buffer_guard.h"
#include "app/player/domain/player_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovra {

using namespace std::chrono_literals;

namespace {

// Values outside the bounds are pulled to the nearest one, the fallback included: a configured
// span of 5 with bounds 30 and 300 gives 30. low must not exceed high.
qint64 clampedConfigInt(const RemoteConfig &config, const char *key, qint64 fallback, qint64 low, qint64 high) {
  return std::clamp<qint64>(config.getInt(QString::fromLatin1(key), fallback), low, high);
}

}  // namespace

// ---- Taps and drags ----------------------------------------------------------------------------------

void PlayerPageState::onSurfaceTap() {
  // An open subtitle panel takes the tap before the controls do; only without one does a tap hide
  // or reveal them. While the page is locked, a tap does nothing here.
  if (!mounted_ || f_.locked) {
    return;
  }
  if (f_.subtitlePanelOpen) {
    closeSubtitlePanel();
  } else if (f_.controlsVisible) {
    // Stopped first so that a pending hide does not fire later on controls that are already
    // hidden.
    cancelHideTimer();
    f_.controlsVisible = false;
    update();
  } else {
    revealControls();
  }
}

// Freezes start position, duration and span for the whole drag, so playback moving on does not
// shift the target under the finger. Without a known duration there is nothing to clamp against,
// and the drag is refused before the hide timer is touched.
void PlayerPageState::onSeekDragStart(double x) {
  const NativePlayerState state = playerState();
  if (!state.duration || *state.duration < 1us) {
    f_.seeking = false;
    update();
    return;
  }
  cancelHideTimer();
  f_.seekStartX = x;
  f_.seekStartPosition = f_.seekTarget = state.position;
  f_.seekDuration = *state.duration;
  // Configured in seconds but stored in microseconds like the other player times; onSeekDragUpdate
  // relies on that when it calls count().
  f_.seekSpan = std::chrono::seconds(
      clampedConfigInt(env_.config(), "player.seek.swipeSpanSeconds", 90, 30, 300));
  f_.seeking = true;
  update();
}

void PlayerPageState::onSeekDragUpdate(double x, double pageWidth) {
  if (!f_.seeking || !mounted_ || f_.seekDuration <= 0us || pageWidth <= 0) {
    return;
  }
  // The share of the page width crossed scales the span. With 90 s and a page 1000 wide, going
  // from x 200 to 450 moves 22.5 s, so a start at 60 s targets 82.5 s, or 70 s if the file ends
  // there. Leftward moves are negative and stop at zero.
  const double moved = double(f_.seekSpan.count()) * ((x - f_.seekStartX) / pageWidth);
  PlayerDuration target = f_.seekStartPosition + PlayerDuration(qint64(std::llround(moved)));
  target = std::clamp(target, PlayerDuration(0), f_.seekDuration);
  if (target != f_.seekTarget) {
    f_.seekTarget = target;
    update();
  }
}

void PlayerPageState::onSeekDragEnd() {
  // Remembered before the flag is cleared, because a drag that was refused or cancelled must not
  // seek.
  const bool wasSeeking = f_.seeking;
  f_.seeking = false;
  if (mounted_) {
    update();
  }
  scheduleControlsHide();
  // A move under one second counts as none: 60 s to 60.9 s leaves playback alone, 60 s to 61 s
  // seeks.
  if (wasSeeking && std::chrono::abs(f_.seekTarget - f_.seekStartPosition) >= 1s) {
    if (env_.haptic) {
      env_.haptic();
    }
    seekTo(f_.seekTarget);
  }
}

void PlayerPageState::onSeekDragCancel() {
  if (!mounted_) {
    return;
  }
  if (f_.seeking) {
    f_.seeking = false;
    update();
  }
  scheduleControlsHide();
}

// A drag needs a known level to start from. While there is none it is refused, but the read at the
// end asks for one, so a later drag can work.
void PlayerPageState::onVolumeDragStart(double y) {
  cancelHideTimer();
  if (!f_.playerVolume) {
    f_.volumeDragging = false;
  } else {
    f_.volumeStartY = y;
    f_.volumeBase = f_.volumeShown = f_.volumeApplied = *f_.playerVolume;
    f_.volumeDragging = true;
  }
  update();
  readVolume();
}

void PlayerPageState::onVolumeDragUpdate(double y, double pageHeight) {
  if (!f_.volumeDragging || !mounted_ || pageHeight <= 0) {
    return;
  }
  const double span = double(clampedConfigInt(env_.config(), "player.volume.swipeSpanPercent", 100, 20, 200));
  // Moving up lowers y and raises the volume: from 50, going from y 400 to 250 on a page 600 high
  // adds 150 / 600 * 100 = 25 and shows 75.
  const double v = std::clamp(f_.volumeBase + (f_.volumeStartY - y) / pageHeight * span, 0.0, 100.0);
  if (v != f_.volumeShown) {
    f_.volumeShown = v;
    update();
  }
  // The shown level follows each change, but the player is called only after a full point: 75.4
  // after 75 is shown and not sent. The level is noted before the call, so moves that arrive ahead
  // of the answer do not send it again.
  if (std::abs(v - f_.volumeApplied) >= 1) {
    f_.volumeApplied = v;
    applyVolume(v);
  }
}

QCoro::Task<void> PlayerPageState::onVolumeDragEnd() {
  const double v = f_.volumeShown;
  const bool wasDragging = f_.volumeDragging;
  f_.volumeDragging = false;
  if (mounted_) {
    update();
  }
  scheduleControlsHide();
  // A leftover below one point is dropped: 75.6 shown with 75 applied leaves the player at 75.
  if (wasDragging && std::abs(v - f_.volumeApplied) >= 1) {
    f_.volumeApplied = v;
    auto apply = applyVolume(v);
    co_await std::move(apply);
  }
}

void PlayerPageState::onVolumeDragCancel() {
  if (!mounted_) {
    return;
  }
  // Cancelling ends the drag without undoing it: levels already sent to the player stay.
  if (f_.volumeDragging) {
    f_.volumeDragging = false;
    update();
  }
  scheduleControlsHide();
}

// ---- Playback actions --------------------------------------------------------------------------------

QCoro::Task<void> PlayerPageState::togglePlayPause(NativePlayerState state) {
  if (!env_.player) {
    co_return;
  }
  // Checked first because a replay has to seek back to zero before it plays.
  if (state.playbackState == NativePlaybackState::ended) {
    auto replay = replayFromStart();
    co_await std::move(replay);
    co_return;
  }
  // onPlayerState goes on checking the buffer while a hold is set, even when paused, so a hold
  // left in place could later restart playback against the user's wish.
  if (f_.bufferHold) {
    f_.bufferHold = false;  // the user's choice ends the hold
    update();
  }
  QPointer<PlayerPageState> self(this);
  auto job = state.isRunning() ? env_.player->pause() : env_.player->play();
  const Result<void> result = co_await std::move(job);
  if (self && result.isFailure()) {
    toastFailure(result.error());
  }
}

QCoro::Task<void> PlayerPageState::replayFromStart() {
  // A second request is turned away while seek and play are pending. Each exit below that finds
  // the state alive clears the flag, or replay would stay blocked.
  if (!env_.player || f_.replaying) {
    co_return;
  }
  QPointer<PlayerPageState> self(this);
  f_.replaying = true;
  auto seek = env_.player->seek(0us);
  const Result<void> sought = co_await std::move(seek);
  if (!self) {
    co_return;
  }
  if (!mounted_) {
    f_.replaying = false;
    co_return;
  }
  if (sought.isFailure()) {
    f_.replaying = false;
    toastFailure(sought.error());
    co_return;
  }
  emit seekCompleted(0us);
  auto play = env_.player->play();
  const Result<void> played = co_await std::move(play);
  if (!self) {
    co_return;
  }
  f_.replaying = false;
  if (played.isFailure()) {
    toastFailure(played.error());
  }
}

QCoro::Task<void> PlayerPageState::seekTo(PlayerDuration position) {
  if (!env_.player) {
    co_return;
  }
  QPointer<PlayerPageState> self(this);
  auto seek = env_.player->seek(position);
  const Result<void> result = co_await std::move(seek);
  // A failure is shown only on a mounted page, while a success is announced for as long as the
  // state object lives.
  if (self && mounted_ && result.isFailure()) {
    toastFailure(result.error());
  } else if (self && result.isSuccess()) {
    emit seekCompleted(position);
  }
}

QCoro::Task<void> PlayerPageState::applyVolume(double volume) {
  if (!env_.player) {
    co_return;
  }
  QPointer<PlayerPageState> self(this);
  auto set = env_.player->setVolume(volume);
  const Result<double> result = co_await std::move(set);
  if (self && result.isSuccess()) {
    // Keeps the player's answer rather than the requested value; the next volume drag starts from
    // it.
    f_.playerVolume = result.value();
  }
}

QCoro::Task<void> PlayerPageState::showMoreMenu() {
  if (f_.session) {
    emit moreMenuRequested(f_.session->isLive());
  }
  co_return;
}

QCoro::Task<void> PlayerPageState::onMenuAction(std::optional<PlayerMenuAction> action) {
  if (!action || !mounted_ || !f_.session) {
    co_return;
  }
  switch (*action) {
    case PlayerMenuAction::reload: {
      // Reload reuses the session and catalog already held, without looking for subtitles again.
      auto open = openPlayer(*f_.session, f_.catalog);
      co_await std::move(open);
      break;
    }
    case PlayerMenuAction::rescan: {
      // The subtitles feature rescans its tracks; the page then reopens with what it found.
      if (subtitleRescan_) {
        auto rescan = subtitleRescan_();
        co_await std::move(rescan);
      } else {
        auto rescan = detectSubtitlesAndPlay();
        co_await std::move(rescan);
      }
      break;
    }
    case PlayerMenuAction::info:
      emit infoSheetRequested();
      break;
  }
}

// ---- Listeners -----------------------------------------------------------------------------------------

qint64 PlayerPageState::positionBytes(const PlayerStreamSession &session, PlayerDuration position,
                                      std::optional<PlayerDuration> duration) const {
  // An unknown duration, or one under a millisecond, becomes 0 and leads to byte 0, which also
  // keeps the division below from dividing by zero.
  const qint64 durationMs = duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count() : 0;
  if (session.fileSizeBytes <= 0 || durationMs <= 0) {
    return 0;
  }
  // Bytes are taken as spread evenly over time: in a file of 1,000,000,000 bytes lasting 200,000
  // ms, position 50,000 ms maps to byte 250,000,000.
  const qint64 positionMs =
      std::clamp<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(position).count(), 0, durationMs);
  // 128-bit intermediate: a file of many gigabytes times a position in milliseconds passes 2^63.
  const __int128 bytes = __int128(session.fileSizeBytes) * positionMs / durationMs;
  return std::clamp<qint64>(qint64(bytes), 0, session.fileSizeBytes);
}

void PlayerPageState::onPlayerState(const NativePlayerState &state) {
  if (!mounted_ || !f_.session) {
    return;
  }
  if (state.playbackState != NativePlaybackState::idle && f_.playerError) {
    f_.playerError.reset();
  }
  update();
  if (!state.duration || *state.duration <= 0us) {
    return;
  }
  if (env_.downloads) {
    env_.downloads->requestPriorityAt(f_.session->taskId, positionBytes(*f_.session, state.position, state.duration));
  }
  // A held player is not running, yet it must still be checked or nothing here would resume it.
  // The flag keeps a burst of state events from starting several queries.
  if (f_.session->isLive() && !f_.bufferCheckInFlight && (state.isRunning() || f_.bufferHold)) {
    checkBufferGuard(*f_.session, state);
  }
}

// Compares the data buffered past the playback position with the guard's limits and holds or
// resumes playback. Both arguments are copies, since the caller's references may be gone when the
// query answers.
QCoro::Task<void> PlayerPageState::checkBufferGuard(PlayerStreamSession session, NativePlayerState state) {
  if (!env_.downloads || !env_.player || session.fileSizeBytes <= 0 || !state.duration || *state.duration <= 0us) {
    co_return;
  }
  const PlaybackBufferGuard guard = PlaybackBufferGuard::fromConfig(env_.config());
  if (guard.holdSeconds <= 0) {
    co_return;
  }
  QPointer<PlayerPageState> self(this);
  const double seconds = double(state.duration->count()) / 1e6;
  const double bytesPerSecond = double(session.fileSizeBytes) / seconds;
  f_.bufferCheckInFlight = true;
  const qint64 position = positionBytes(session, state.position, state.duration);
  // Bounds the query to the resume threshold plus 20 percent, within 2 MiB and 256 MiB. At
  // 1,000,000 bytes per second and 10 resume seconds it asks for 12,000,000 bytes; at 100,000 per
  // second, 1,200,000 is raised to 2,097,152.
  const qint64 maxBytes =
      std::clamp<qint64>(qint64(std::ceil(double(guard.resumeSeconds) * bytesPerSecond * 1.2)), 2097152, 268435456);
  auto query = env_.downloads->bufferAhead(maxBytes, position, session.taskId);
  const std::optional<qint64> ahead = co_await std::move(query);
  if (!self) {
    co_return;
  }
  if (!ahead || !mounted_) {
    f_.bufferCheckInFlight = false;
    // The download finished while the guard held playback: the session no longer streams and nobody
    // answers for its buffer, but every byte is there now.
    if (mounted_ && f_.bufferHold) {
      const std::optional<PlayerStreamSession> now = env_.downloads->session(session.taskId);
      if (!now || now->complete) {
        f_.bufferHold = false;
        update();
        env_.player->play();
      }
    }
    co_return;
  }
  // Everything up to the end of the file is on disk: there is nothing left to wait for, however few
  // seconds remain (near the end the guard would otherwise hold for ever).
  const bool toTheEnd = position + *ahead >= session.fileSizeBytes;
  // A quarter of the qint64 maximum stands for plenty and leaves headroom for arithmetic on it.
  const qint64 counted = toTheEnd ? std::numeric_limits<qint64>::max() / 4 : *ahead;
  const PlaybackBufferDirective directive = guard.decide(counted, f_.bufferHold, bytesPerSecond);
  if (directive == PlaybackBufferDirective::hold) {
    // Set before the pause, so that state events which follow it still lead to buffer checks.
    f_.bufferHold = true;
    update();
    env_.player->pause();
  } else if (directive == PlaybackBufferDirective::resume) {
    f_.bufferHold = false;
    update();
    env_.player->play();
  }
  f_.bufferCheckInFlight = false;
}

void PlayerPageState::onPlayerError(const AppErrorPtr &error) {
  if (!mounted_) {
    return;
  }
  reportPlayerError(error, QStringLiteral("native"));
  f_.playerError = error;
  update();
}

void PlayerPageState::onTasksChanged() {
  if (!mounted_ || !f_.session || !env_.downloads) {
    return;
  }
  for (const PlayerTaskEntry &entry : env_.downloads->tasks()) {
    if (entry.taskId == f_.session->taskId && entry.status == PlayerTaskStatus::completed) {
      // Runs again on later task changes while the entry stays completed.
      env_.downloads->markLocal(entry.taskId);
    }
  }
  update();
}

}  // namespace ovra
