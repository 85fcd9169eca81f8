#pragma once

#include "app/player/player_module.h"
#include "app/subtitles_ai/domain/subtitle_ai_states.h"

#include <optional>

namespace ovra {

// What the row rule reads of the page and the two controllers. A controller's state is given only when
// that controller works on the page's file.
struct SubtitleRowInputs {
  bool enabled = true;     // "subtitle.translate.enabled"
  bool hasSource = false;  // a readable source track exists
  bool signedIn = false;
  bool complete = false;  // the file is completely on disk
  std::optional<SubtitleAsrState> generationOnFile;
  std::optional<SubtitleTranslateState> translationOnFile;
};

// The first matching line of the rule decides; none when the row is switched off.
std::optional<SubtitleTranslateRow> subtitleRowFor(const SubtitleRowInputs &inputs);

}  // namespace ovra
