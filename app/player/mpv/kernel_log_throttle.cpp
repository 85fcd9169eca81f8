#include "app/player/mpv/kernel_log_throttle.h"

#include <algorithm>

namespace ovra {

std::vector<KernelLogThrottle::Entry> KernelLogThrottle::offer(const KernelLogLine &line, qint64 nowMs) {
  std::vector<Entry> out = flush(nowMs);
  const auto found = std::find_if(tracked_.begin(), tracked_.end(), [&line](const Tracked &t) { return t.line == line; });
  if (found != tracked_.end()) {
    ++found->repeats;
    return out;
  }
  if (tracked_.size() >= kTracked) {
    const Tracked &oldest = tracked_.front();
    if (oldest.repeats > 0) out.push_back(Entry{oldest.line, oldest.repeats});
    tracked_.erase(tracked_.begin());
  }
  tracked_.push_back(Tracked{line, nowMs, 0});
  out.push_back(Entry{line, 0});
  return out;
}

std::vector<KernelLogThrottle::Entry> KernelLogThrottle::flush(qint64 nowMs, bool flushAll) {
  std::vector<Entry> out;
  // A message that repeated during its second is summed up and followed for another second, so a message
  // in a tight loop yields its own line once and then one summary per second. A message quiet for a
  // whole second is forgotten: its next occurrence is written again.
  for (auto it = tracked_.begin(); it != tracked_.end();) {
    if (!flushAll && nowMs - it->since < kWindowMs) {
      ++it;
      continue;
    }
    if (it->repeats > 0) out.push_back(Entry{it->line, it->repeats});
    if (it->repeats > 0 && !flushAll) {
      it->repeats = 0;
      it->since = nowMs;
      ++it;
    } else {
      it = tracked_.erase(it);
    }
  }
  return out;
}

bool KernelLogThrottle::hasPending() const {
  return std::any_of(tracked_.begin(), tracked_.end(), [](const Tracked &t) { return t.repeats > 0; });
}

}  // namespace ovra
