/*
 * Ties the playing position to the download behind it. Player states are turned into byte
 * positions, which steer the download's priority and, for a live session, a check of how much is
 * buffered ahead that may pause or resume the player. Two shared fields carry this between calls:
 * one keeps a single check in flight, the other marks a pause as the guard's own. Task changes
 * mark the session's finished download as local.
 */
#include "app/player/ui/player_page_stream_watch.h"

#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/playback_buffer_guard.h"
#include "app/player/ui/player_page_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovra {

using namespace std::chrono_literals;

void PlayerPageStreamWatch::onPlaybackState(const NativePlayerState &state) {
  if (!state.duration || *state.duration <= 0us) {
    return;
  }
  if (env_.downloads) {
    env_.downloads->requestPriorityAt(f_.session->taskId, positionBytes(*f_.session, state.position, state.duration));
  }
  // A held player is paused and so not running; without the bufferHold test no further check would
  // start and the hold would never be lifted. A player paused without a hold is not checked, so
  // the guard does not start it again.
  if (f_.session->isLive() && !f_.bufferCheckInFlight && (state.isRunning() || f_.bufferHold)) {
    checkBufferGuard(*f_.session, state);
  }
}

// Assumes bytes are spread evenly over time: in a file of 1,000,000 bytes lasting 100 s, position
// 25 s gives 250,000. A position past the end gives the file size; an unknown size or duration
// gives 0.
qint64 PlayerPageStreamWatch::positionBytes(const PlayerStreamSession &session, PlayerDuration position,
                                            std::optional<PlayerDuration> duration) const {
  const qint64 durationMs = duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count() : 0;
  if (session.fileSizeBytes <= 0 || durationMs <= 0) {
    return 0;
  }
  const qint64 positionMs =
      std::clamp<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(position).count(), 0, durationMs);
  // 128-bit intermediate: a file of many gigabytes times a position in milliseconds passes 2^63.
  const __int128 bytes = __int128(session.fileSizeBytes) * positionMs / durationMs;
  return std::clamp<qint64>(qint64(bytes), 0, session.fileSizeBytes);
}

// Session and state are taken by value because the coroutine outlives the caller's references once
// it suspends.
QCoro::Task<void> PlayerPageStreamWatch::checkBufferGuard(PlayerStreamSession session, NativePlayerState state) {
  if (!env_.downloads || !env_.player || session.fileSizeBytes <= 0 || !state.duration || *state.duration <= 0us) {
    co_return;
  }
  const PlaybackBufferGuard guard = PlaybackBufferGuard::fromConfig(env_.config());
  if (guard.holdSeconds <= 0) {
    co_return;
  }
  QPointer<PlayerPageState> self(&page_);
  const double seconds = double(state.duration->count()) / 1e6;
  const double bytesPerSecond = double(session.fileSizeBytes) / seconds;
  f_.bufferCheckInFlight = true;
  const qint64 position = positionBytes(session, state.position, state.duration);
  // Asks for the resume amount plus a fifth, within 2 MiB and 256 MiB. At 1,000,000 bytes per
  // second, 10 resume seconds ask for 12,000,000 bytes, while 1 second gives 1,200,000 and is
  // raised to 2,097,152.
  const qint64 maxBytes =
      std::clamp<qint64>(qint64(std::ceil(double(guard.resumeSeconds) * bytesPerSecond * 1.2)), 2097152, 268435456);
  auto query = env_.downloads->bufferAhead(maxBytes, position, session.taskId);
  const std::optional<qint64> ahead = co_await std::move(query);
  // This part lives inside the page, so once the page is gone not even the in-flight flag may be
  // touched.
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
  const qint64 counted = toTheEnd ? std::numeric_limits<qint64>::max() / 4 : *ahead;
  const PlaybackBufferDirective directive = guard.decide(counted, f_.bufferHold, bytesPerSecond);
  if (directive == PlaybackBufferDirective::hold) {
    // Set before pause(), so the paused state the player then reports still counts as held. Any
    // directive other than hold or resume leaves both the flag and the player as they are.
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

void PlayerPageStreamWatch::onTasksChanged() {
  if (!mounted_ || !f_.session || !env_.downloads) {
    return;
  }
  for (const PlayerTaskEntry &entry : env_.downloads->tasks()) {
    if (entry.taskId == f_.session->taskId && entry.status == PlayerTaskStatus::completed) {
      env_.downloads->markLocal(entry.taskId);
    }
  }
  update();
}

}  // namespace ovra
