#pragma once
// Keeps the playback kernel's messages from flooding the app log. A file that is only partly downloaded
// can make the kernel repeat one error hundreds of times a second: each distinct message is logged once,
// its repeats are summed up as one "repeated N times" line a minute.

#include "embedding/repeat_summary.h"

#include <QString>

namespace ovra {

struct KernelLogLine {
  QString level;
  QString prefix;
  QString text;
  bool operator==(const KernelLogLine &) const = default;
};

using KernelLogThrottle = RepeatSummary<KernelLogLine>;

}  // namespace ovra
