#pragma once

#include <QString>
#include <QtGlobal>

namespace ovra {

class RemoteConfig;

enum class PlaybackBufferDirective { none, hold, resume };
QString toString(PlaybackBufferDirective directive);

// Decides from the data on disk ahead of the play position whether playback should pause for the
// download to catch up, or resume.
struct PlaybackBufferGuard {
  qint64 holdSeconds = 15;
  qint64 resumeSeconds = 30;

  // Each value clamped to 0..600; resume is raised to twice hold when lower.
  static PlaybackBufferGuard fromConfig(const RemoteConfig &config);
  PlaybackBufferDirective decide(qint64 bufferedAheadBytes, bool held, double bytesPerSecond) const;
  QString toString() const;
};

}  // namespace ovra
