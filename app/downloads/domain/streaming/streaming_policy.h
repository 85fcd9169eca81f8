#pragma once

#include "app/core/clock.h"

#include <QString>

#include <optional>

namespace ovra {

class RemoteConfig;

// The remote settings of playing while downloading and the rules derived from them. Rebuilt from the
// current configuration at each use, so a change applies to the next session, probe or request.
struct StreamingPolicy {
  static constexpr qint64 kDefaultPieceLength = 262144;
  static constexpr qint64 kDefaultMoovProbeBytes = 1048576;
  static constexpr qint64 kMinMoovProbeBytes = 65536;
  static constexpr qint64 kMaxMoovProbeBytes = 33554432;

  bool enabled = true;
  qint64 prebufferSeconds = 8;
  qint64 lookaheadPieces = 64;
  bool seekReprioritize = true;
  qint64 moovProbeBytesSetting = kDefaultMoovProbeBytes;

  // A key that is absent takes its built-in default; a present but unusable value of the four keys
  // without a fallback throws the configuration error.
  static StreamingPolicy fromConfig(const RemoteConfig &config);

  // lookaheadPieces × the piece length (below 1 counts as 256 KiB).
  qint64 lookaheadBytes(qint64 pieceLength) const;
  // The tail window asked for the video index, clamped to 64 KiB .. 32 MiB.
  qint64 moovProbeBytes() const;
  // Whether a jump from the last requested position to a new one leaves the requested window.
  bool leavesWindow(qint64 jump, qint64 pieceLength) const;
  qint64 minRerequestDistance(qint64 pieceLength) const;
  // Whether the new play position deserves a new priority request (positions in bytes).
  bool shouldReprioritizeOnSeek(qint64 lastPosition, std::optional<Instant> lastRequestAt, Instant now,
                                qint64 pieceLength, qint64 newPosition) const;

  QString toString() const;
};

}  // namespace ovra
