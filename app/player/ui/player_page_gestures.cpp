/*
 * Turns drags over the video into seeks and volume changes, and carries out play, pause and
 * replay. A drag start records its origin in the page's fields, updates compute a new value from
 * that origin, and the end or cancel clears the drag and restarts the timer that hides the
 * controls. Seeks wait for the end of the drag, while volume is sent along the way. Player calls
 * suspend, so a QPointer to the page state tells afterwards whether the fields may still be
 * touched.
 */
#include "app/player/ui/player_page_gestures.h"

#include "app/player/domain/player_service.h"
#include "app/player/ui/player_page_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ovra {

using namespace std::chrono_literals;

namespace {

qint64 clampedConfigInt(const RemoteConfig &config, const char *key, qint64 fallback, qint64 low, qint64 high) {
  return std::clamp<qint64>(config.getInt(QString::fromLatin1(key), fallback), low, high);
}

}  // namespace

void PlayerPageGestures::onSeekDragStart(double x) {
  const NativePlayerState state = page_.playerState();
  // An unknown or empty duration also clears a seek flag left from before, so the updates that
  // follow are ignored.
  if (!state.duration || *state.duration < 1us) {
    f_.seeking = false;
    update();
    return;
  }
  page_.cancelHideTimer();
  f_.seekStartX = x;
  f_.seekStartPosition = f_.seekTarget = state.position;
  f_.seekDuration = *state.duration;
  // The span is read once here, so a configuration change takes effect with the next drag.
  f_.seekSpan = std::chrono::seconds(clampedConfigInt(env_.config(), "player.seek.swipeSpanSeconds", 90, 30, 300));
  f_.seeking = true;
  update();
}

void PlayerPageGestures::onSeekDragUpdate(double x, double pageWidth) {
  if (!f_.seeking || !mounted_ || f_.seekDuration <= 0us || pageWidth <= 0) {
    return;
  }
  // Both factors are in microseconds per page width: half a page to the left at a 60 s span gives
  // -30,000,000, which takes a start at 20 s to zero after the clamp.
  const double moved = double(f_.seekSpan.count()) * ((x - f_.seekStartX) / pageWidth);
  PlayerDuration target = f_.seekStartPosition + PlayerDuration(qint64(std::llround(moved)));
  target = std::clamp(target, PlayerDuration(0), f_.seekDuration);
  if (target != f_.seekTarget) {
    f_.seekTarget = target;
    update();
  }
}

void PlayerPageGestures::onSeekDragEnd() {
  const bool wasSeeking = f_.seeking;
  f_.seeking = false;
  if (mounted_) {
    update();
  }
  page_.scheduleControlsHide();
  // Measured between start and target after clamping, so dragging further right at the very end of
  // the file does not seek.
  if (wasSeeking && std::chrono::abs(f_.seekTarget - f_.seekStartPosition) >= 1s) {
    if (env_.haptic) {
      env_.haptic();
    }
    seekTo(f_.seekTarget);
  }
}

void PlayerPageGestures::onSeekDragCancel() {
  if (!mounted_) {
    return;
  }
  if (f_.seeking) {
    f_.seeking = false;
    update();
  }
  page_.scheduleControlsHide();
}

void PlayerPageGestures::onVolumeDragStart(double y) {
  page_.cancelHideTimer();
  if (!f_.playerVolume) {
    f_.volumeDragging = false;
  } else {
    f_.volumeStartY = y;
    // All three start equal, so a touch without movement changes nothing in the player.
    f_.volumeBase = f_.volumeShown = f_.volumeApplied = *f_.playerVolume;
    f_.volumeDragging = true;
  }
  update();
  readVolume();
}

void PlayerPageGestures::onVolumeDragUpdate(double y, double pageHeight) {
  if (!f_.volumeDragging || !mounted_ || pageHeight <= 0) {
    return;
  }
  const double span = double(clampedConfigInt(env_.config(), "player.volume.swipeSpanPercent", 100, 20, 200));
  // The configured percentage is the change for a full page height: at 200, a quarter of the page
  // adds 50 points, and 80 stops at 100.
  const double v = std::clamp(f_.volumeBase + (f_.volumeStartY - y) / pageHeight * span, 0.0, 100.0);
  if (v != f_.volumeShown) {
    f_.volumeShown = v;
    update();
  }
  if (std::abs(v - f_.volumeApplied) >= 1) {
    f_.volumeApplied = v;
    // Not awaited, so the drag goes on while the player works.
    applyVolume(v);
  }
}

QCoro::Task<void> PlayerPageGestures::onVolumeDragEnd() {
  const double v = f_.volumeShown;
  const bool wasDragging = f_.volumeDragging;
  f_.volumeDragging = false;
  if (mounted_) {
    update();
  }
  page_.scheduleControlsHide();
  if (wasDragging && std::abs(v - f_.volumeApplied) >= 1) {
    f_.volumeApplied = v;
    auto apply = applyVolume(v);
    co_await std::move(apply);
  }
}

void PlayerPageGestures::onVolumeDragCancel() {
  if (!mounted_) {
    return;
  }
  if (f_.volumeDragging) {
    f_.volumeDragging = false;
    update();
  }
  page_.scheduleControlsHide();
}

// Fetches the player's current level, which drags need as their starting point. One read runs at a
// time, and a failed read keeps the level known before.
QCoro::Task<void> PlayerPageGestures::readVolume() {
  if (!env_.player || f_.volumeReadInFlight) {
    co_return;
  }
  QPointer<PlayerPageState> self(&page_);
  f_.volumeReadInFlight = true;
  auto read = env_.player->getVolume();
  const Result<double> volume = co_await std::move(read);
  if (!self) {
    co_return;
  }
  f_.volumeReadInFlight = false;
  if (volume.isFailure() || !mounted_) {
    co_return;
  }
  const double value = volume.value();
  f_.playerVolume = value;
  // The level remembered at drag start may be old. If it was 50 and the player reports 80 before
  // the finger moves, the drag goes on from 80.
  if (f_.volumeDragging && std::abs(f_.volumeShown - f_.volumeApplied) < 1) {
    f_.volumeApplied = f_.volumeBase = f_.volumeShown = value;
  }
  update();
}

QCoro::Task<void> PlayerPageGestures::togglePlayPause(NativePlayerState state) {
  if (!env_.player) {
    co_return;
  }
  if (state.playbackState == NativePlaybackState::ended) {
    auto replay = replayFromStart();
    co_await std::move(replay);
    co_return;
  }
  if (f_.bufferHold) {
    f_.bufferHold = false;  // the user's choice ends the hold
    update();
  }
  QPointer<PlayerPageState> self(&page_);
  // The choice rests on the state passed in by the caller, not on a fresh query.
  auto job = state.isRunning() ? env_.player->pause() : env_.player->play();
  const Result<void> result = co_await std::move(job);
  if (self && result.isFailure()) {
    page_.toastFailure(result.error());
  }
}

QCoro::Task<void> PlayerPageGestures::replayFromStart() {
  if (!env_.player || f_.replaying) {
    co_return;
  }
  QPointer<PlayerPageState> self(&page_);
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
    page_.toastFailure(sought.error());
    co_return;
  }
  // Sent before play, so listeners learn of the jump to zero even if play then fails.
  emit page_.seekCompleted(0us);
  auto play = env_.player->play();
  const Result<void> played = co_await std::move(play);
  if (!self) {
    co_return;
  }
  f_.replaying = false;
  if (played.isFailure()) {
    page_.toastFailure(played.error());
  }
}

QCoro::Task<void> PlayerPageGestures::seekTo(PlayerDuration position) {
  if (!env_.player) {
    co_return;
  }
  QPointer<PlayerPageState> self(&page_);
  auto seek = env_.player->seek(position);
  const Result<void> result = co_await std::move(seek);
  if (self && mounted_ && result.isFailure()) {
    page_.toastFailure(result.error());
  } else if (self && result.isSuccess()) {
    emit page_.seekCompleted(position);
  }
}

QCoro::Task<void> PlayerPageGestures::applyVolume(double volume) {
  if (!env_.player) {
    co_return;
  }
  QPointer<PlayerPageState> self(&page_);
  auto set = env_.player->setVolume(volume);
  const Result<double> result = co_await std::move(set);
  // A failed change stays silent and leaves the remembered level as it was.
  if (self && result.isSuccess()) {
    f_.playerVolume = result.value();
  }
}

}  // namespace ovra
