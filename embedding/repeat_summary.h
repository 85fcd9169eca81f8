#pragma once
// Sums up log messages that repeat, for the host's engine and the app alike (header only, no Qt): the
// first message of a kind is written at once; its repeats are counted and written as one summary when
// its window (a minute by default) is over. A kind that repeated is followed for another window, so a
// message in a tight loop yields its own line once and then at most one summary per window; a kind
// quiet for a whole window is forgotten and its next message is written again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ovra {

// Line: what is written (its first occurrence stands for the kind). SameKind tells whether two lines are
// of one kind; by default they must be equal.
template <class Line, class SameKind = std::equal_to<Line>>
class RepeatSummary {
 public:
  static constexpr std::int64_t kMinuteMs = 60'000;

  // What to write: a message itself (repeats 0) or the summary of its repeats.
  struct Entry {
    Line line;
    int repeats = 0;
  };

  // tracked: kinds followed at once; past that the oldest is summed up early.
  explicit RepeatSummary(std::int64_t windowMs = kMinuteMs, std::size_t tracked = 32)
      : windowMs_(windowMs), trackedLimit_(std::max<std::size_t>(tracked, 1)) {}

  std::int64_t windowMs() const { return windowMs_; }

  // A message at nowMs (a steady clock in milliseconds); returns what to write now.
  std::vector<Entry> offer(const Line &line, std::int64_t nowMs) {
    std::vector<Entry> out = flush(nowMs);
    const auto found =
        std::find_if(tracked_.begin(), tracked_.end(), [&](const Tracked &t) { return SameKind{}(t.line, line); });
    if (found != tracked_.end()) {
      ++found->repeats;
      return out;
    }
    if (tracked_.size() >= trackedLimit_) {
      const Tracked &oldest = tracked_.front();
      if (oldest.repeats > 0) out.push_back(Entry{oldest.line, oldest.repeats});
      tracked_.erase(tracked_.begin());
    }
    tracked_.push_back(Tracked{line, nowMs, 0});
    out.push_back(Entry{line, 0});
    return out;
  }

  // The summaries whose window is over at nowMs (all of them with flushAll, when the writer goes away).
  std::vector<Entry> flush(std::int64_t nowMs, bool flushAll = false) {
    std::vector<Entry> out;
    for (auto it = tracked_.begin(); it != tracked_.end();) {
      if (!flushAll && nowMs - it->since < windowMs_) {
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

  // Whether repeats are waiting to be summed up (someone should call flush when the window ends).
  bool hasPending() const {
    return std::any_of(tracked_.begin(), tracked_.end(), [](const Tracked &t) { return t.repeats > 0; });
  }

 private:
  struct Tracked {
    Line line;
    std::int64_t since = 0;
    int repeats = 0;
  };
  std::int64_t windowMs_;
  std::size_t trackedLimit_;
  std::vector<Tracked> tracked_;  // oldest first
};

}  // namespace ovra
