#pragma once
// The download speed of one file from the byte counts the engine reports over time: a short window over
// the newest samples, restarted when the count falls (a recheck) or jumps implausibly.

#include "app/core/clock.h"

#include <QHash>
#include <QString>

#include <deque>

namespace ovra {

class FileSpeedEstimator {
 public:
  static constexpr std::size_t kMaxSamples = 16;
  static constexpr qint64 kWindowMs = 5000;
  static constexpr qint64 kStallFloorMs = 30000;
  static constexpr double kImplausibleBytesPerSecond = 268435456.0;

  // Adds a sample for the key (when the bytes changed) and returns the speed in bytes per second.
  qint64 sample(const QString &key, qint64 downloadedBytes, Instant now);
  void drop(const QString &key) { samples_.remove(key); }
  void clear() { samples_.clear(); }

 private:
  struct Sample {
    Instant time;
    qint64 bytes;
  };
  QHash<QString, std::deque<Sample>> samples_;
};

}  // namespace ovra
