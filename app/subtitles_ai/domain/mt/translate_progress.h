#pragma once

#include <functional>

namespace ovra {

enum class SubtitleTranslatePhase { preparingModel, translating };

// Where a translation stands: preparing its model (download and unpacking) or translating, 0..1.
struct TranslateProgress {
  SubtitleTranslatePhase phase = SubtitleTranslatePhase::translating;
  double value = 0;
};

using TranslateProgressFn = std::function<void(const TranslateProgress &)>;

}  // namespace ovra
