#pragma once

#include <QString>

#include <chrono>

namespace ovra {

// One recognised speech segment, times from the start of the media.
struct AsrSegment {
  std::chrono::microseconds start{0};
  std::chrono::microseconds end{0};
  QString text;
  QString lang;  // as the recogniser reported it: may be empty or carry a region ("en-US", "zh_Hans")
};

}  // namespace ovra
