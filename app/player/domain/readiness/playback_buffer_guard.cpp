/*
 * Turns the bytes buffered ahead into seconds of playback and compares them with two limits, so
 * that playback does not flip between pause and play around a single one. decide keeps no state:
 * the caller passes in whether playback is held.
 */
#include "app/player/domain/readiness/playback_buffer_guard.h"

#include "app/core/config/remote_config.h"

#include <algorithm>

namespace ovra {

QString toString(PlaybackBufferDirective directive) {
  // Indexed by the enum value, so the order must follow the enum's.
  static const char *const names[]{"none", "hold", "resume"};
  return QStringLiteral("PlaybackBufferDirective.") + QLatin1String(names[int(directive)]);
}

PlaybackBufferGuard PlaybackBufferGuard::fromConfig(const RemoteConfig &config) {
  PlaybackBufferGuard guard;
  guard.holdSeconds = std::clamp<qint64>(config.getInt(QStringLiteral("streaming.buffer.holdSeconds"), 15), 0, 600);
  guard.resumeSeconds = std::clamp<qint64>(config.getInt(QStringLiteral("streaming.buffer.resumeSeconds"), 30), 0, 600);
  // Applied after the clamp, so resume can pass 600: a hold of 400 gives 800.
  guard.resumeSeconds = std::max(guard.resumeSeconds, 2 * guard.holdSeconds);
  return guard;
}

PlaybackBufferDirective PlaybackBufferGuard::decide(qint64 bufferedAheadBytes, bool held, double bytesPerSecond) const {
  // A hold limit of 0 turns the guard off; the negated test also catches a NaN rate.
  if (holdSeconds <= 0 || !(bytesPerSecond > 0)) {
    return PlaybackBufferDirective::none;
  }
  const double aheadSeconds = bufferedAheadBytes > 0 ? double(bufferedAheadBytes) / bytesPerSecond : 0;
  if (held) {
    return aheadSeconds >= double(resumeSeconds) ? PlaybackBufferDirective::resume : PlaybackBufferDirective::none;
  }
  // With the default limits and 1,000,000 bytes per second, 14,000,000 bytes ahead are 14 s and
  // give hold; resume then needs 30,000,000.
  return aheadSeconds < double(holdSeconds) ? PlaybackBufferDirective::hold : PlaybackBufferDirective::none;
}

QString PlaybackBufferGuard::toString() const {
  return QStringLiteral("PlaybackBufferGuard(hold: %1s, resume: %2s)").arg(holdSeconds).arg(resumeSeconds);
}

}  // namespace ovra
