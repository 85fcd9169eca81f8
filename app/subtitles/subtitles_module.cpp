/*
 * Hands callers the Qt picker behind its abstract type; the start hook installs nothing.
 */
#include "app/subtitles/subtitles_module.h"

#include "app/subtitles/ui/subtitle_file_picker.h"

namespace ovra {

void installSubtitles(FeatureHooks &) {}

std::unique_ptr<SubtitleFilePicker> makeSubtitleFilePicker(QWidget *parent) {
  return std::make_unique<QtSubtitleFilePicker>(parent);
}

}  // namespace ovra
