/*
 * Turns the remote streaming settings into byte distances and decides from them when a new play
 * position needs a new priority request. fromConfig fills the struct, and the other methods are
 * plain arithmetic on it without stored state. Both distance limits come from the lookahead
 * window: half of it separates a seek from normal progress, and a quarter is the least movement
 * worth a request.
 */
#include "app/downloads/domain/streaming/streaming_policy.h"

#include "app/core/config/remote_config.h"

#include <algorithm>
#include <cstdlib>

namespace ovra {

namespace streaming_policy_detail {

qint64 effectivePieceLength(qint64 pieceLength) {
  return pieceLength < 1 ? StreamingPolicy::kDefaultPieceLength : pieceLength;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace streaming_policy_detail

StreamingPolicy StreamingPolicy::fromConfig(const RemoteConfig &config) {
  StreamingPolicy policy;
  const auto readBool = [&config](const char *key, bool fallback) {
    const QString name = QString::fromLatin1(key);
    return config.contains(name) ? config.getBool(name) : fallback;
  };
  const auto readInt = [&config](const char *key, qint64 fallback) {
    const QString name = QString::fromLatin1(key);
    return config.contains(name) ? config.getInt(name) : fallback;
  };
  policy.enabled = readBool("streaming.enabled", true);
  policy.prebufferSeconds = readInt("streaming.prebufferSeconds", 8);
  policy.lookaheadPieces = readInt("streaming.lookaheadPieces", 64);
  policy.seekReprioritize = readBool("streaming.seekReprioritize", true);
  // Stored as configured. The limits are applied in moovProbeBytes, so toString shows the raw
  // value.
  policy.moovProbeBytesSetting =
      config.getInt(QStringLiteral("streaming.player.moovProbeBytes"), kDefaultMoovProbeBytes);
  return policy;
}

qint64 StreamingPolicy::lookaheadBytes(qint64 pieceLength) const {
  return lookaheadPieces * streaming_policy_detail::effectivePieceLength(pieceLength);
}

qint64 StreamingPolicy::moovProbeBytes() const {
  // A setting of 1000 gives 65536, and 1048576 passes unchanged.
  return std::clamp(moovProbeBytesSetting, kMinMoovProbeBytes, kMaxMoovProbeBytes);
}

bool StreamingPolicy::leavesWindow(qint64 jump, qint64 pieceLength) const {
  const qint64 piece = streaming_policy_detail::effectivePieceLength(pieceLength);
  // With 64 pieces of 262144 bytes the window is 16 MiB, so a jump of 8 MiB or more leaves it. The
  // lower bound of one piece matters for tiny windows: with 1 lookahead piece, half a piece would
  // otherwise count as a seek.
  return jump >= std::max(lookaheadBytes(piece) / 2, piece);
}

qint64 StreamingPolicy::minRerequestDistance(qint64 pieceLength) const {
  const qint64 piece = streaming_policy_detail::effectivePieceLength(pieceLength);
  return std::max(lookaheadBytes(piece) / 4, piece);
}

// With the default sizes there are three zones: under 4 MiB nothing is sent, from 4 to below 8 MiB
// a request is sent at most every 3 seconds, and from 8 MiB on it is sent at once.
bool StreamingPolicy::shouldReprioritizeOnSeek(qint64 lastPosition, std::optional<Instant> lastRequestAt, Instant now,
                                               qint64 pieceLength, qint64 newPosition) const {
  if (!enabled) {
    return false;
  }
  // Jumps backwards count the same as jumps forwards.
  const qint64 jump = std::llabs(newPosition - lastPosition);
  if (leavesWindow(jump, pieceLength)) {
    // With seekReprioritize off, a far jump is refused outright and does not fall through to the
    // timed rule.
    return seekReprioritize;
  }
  if (jump < minRerequestDistance(pieceLength)) {
    return false;
  }
  return !lastRequestAt || (now - *lastRequestAt) >= std::chrono::microseconds(3'000'000);
}

QString StreamingPolicy::toString() const {
  return QStringLiteral(
             "StreamingPolicy(enabled: %1, prebufferSeconds: %2, lookaheadPieces: %3, seekReprioritize: %4, "
             "moovProbeBytes: %5)")
      .arg(streaming_policy_detail::flag(enabled))
      .arg(prebufferSeconds)
      .arg(lookaheadPieces)
      .arg(streaming_policy_detail::flag(seekReprioritize))
      .arg(moovProbeBytesSetting);
}

}  // namespace ovra
