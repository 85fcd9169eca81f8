#pragma once
// Keeps the playback kernel's messages from flooding the app log. A file that is only partly downloaded
// can make the kernel repeat one error hundreds of times a second; each distinct message is logged once,
// its repeats are counted and summed up as one "repeated N times" line per second.

#include <QString>

#include <vector>

namespace ovra {

struct KernelLogLine {
  QString level;
  QString prefix;
  QString text;
  bool operator==(const KernelLogLine &) const = default;
};

class KernelLogThrottle {
 public:
  static constexpr qint64 kWindowMs = 1000;
  // Distinct messages followed at once; past that the oldest are summed up early.
  static constexpr std::size_t kTracked = 16;

  // What to write: a message itself (repeats 0) or the summary of its repeats.
  struct Entry {
    KernelLogLine line;
    int repeats = 0;
  };

  // A message the kernel sent at nowMs (a steady clock); returns what to write now.
  std::vector<Entry> offer(const KernelLogLine &line, qint64 nowMs);
  // The summaries whose second is over at nowMs (all of them with flushAll, when the kernel goes away).
  std::vector<Entry> flush(qint64 nowMs, bool flushAll = false);
  // Whether repeats are waiting to be summed up (a timer should call flush).
  bool hasPending() const;

 private:
  struct Tracked {
    KernelLogLine line;
    qint64 since = 0;
    int repeats = 0;
  };
  std::vector<Tracked> tracked_;  // oldest first
};

}  // namespace ovra
