/*
 * Keeps a short history of byte counts per key and derives a speed from it. A count is stored only
 * when it differs from the newest one, a file without recent changes reads as 0, and otherwise the
 * rate runs from a base sample to the newest.
 */
#include "app/downloads/domain/scheduler/file_speed_estimator.h"

#include <algorithm>

namespace ovra {

namespace {
qint64 msBetween(Instant a, Instant b) { return (b.micros - a.micros) / 1000; }
}  // namespace

qint64 FileSpeedEstimator::sample(const QString &key, qint64 downloadedBytes, Instant now) {
  std::deque<Sample> &list = samples_[key];
  if (list.empty() || list.back().bytes != downloadedBytes) {
    if (list.empty() || now > list.back().time) {
      list.push_back(Sample{now, downloadedBytes});
    } else {
      list.back() = Sample{now, downloadedBytes};
    }
    while (list.size() > kMaxSamples) list.pop_front();
  }
  if (list.size() < 2) return 0;
  const std::size_t count = list.size();
  const qint64 gap = msBetween(list[count - 2].time, list[count - 1].time);
  // Samples 2 s apart give a stall after 30 s without new bytes; samples 20 s apart give one after
  // 60 s.
  if (msBetween(list.back().time, now) > std::max<qint64>(3 * gap, kStallFloorMs)) return 0;

  std::size_t reset = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const qint64 dt = msBetween(list[i - 1].time, list[i].time);
    const qint64 db = list[i].bytes - list[i - 1].bytes;
    const bool fell = db < 0;
    const bool jumped = dt >= 1 && double(db) * 1000.0 / double(dt) > kImplausibleBytesPerSecond;
    if (fell || jumped) reset = i;
  }
  const Instant windowStart = now - std::chrono::milliseconds(kWindowMs);
  std::size_t firstInWindow = count;
  std::size_t inWindow = 0;
  for (std::size_t i = reset; i < count; ++i) {
    if (list[i].time >= windowStart) {
      if (firstInWindow == count) firstInWindow = i;
      ++inWindow;
    }
  }
  // With fewer than two samples in the window the last pair serves, so a slow file still shows a
  // speed. After a reset at the newest sample, base and end coincide and the result is 0.
  const std::size_t base = inWindow >= 2 ? firstInWindow : std::max<std::size_t>(count - 2, reset);
  const qint64 bytes = list.back().bytes - list[base].bytes;
  const qint64 ms = msBetween(list[base].time, list.back().time);
  if (bytes <= 0 || ms <= 0) return 0;
  return bytes * 1000 / ms;
}

}  // namespace ovra
