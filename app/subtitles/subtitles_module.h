#pragma once

#include "app/subtitles/domain/subtitle_import.h"

#include <memory>

class QWidget;

namespace ovra {

struct FeatureHooks;

// The subtitles' entry at module start. Subtitles have no page, route or shell hook of their own: their
// formats, track model and detection are used by the player and the AI subtitles, which install what the
// player page shows.
void installSubtitles(FeatureHooks &hooks);

// Qt's file dialog asking for one subtitle file, over the given widget.
std::unique_ptr<SubtitleFilePicker> makeSubtitleFilePicker(QWidget *parent);

}  // namespace ovra
