#include "app/subtitles/subtitles_module.h"

namespace ovra {

void installSubtitles(FeatureHooks &) {}

}  // namespace ovra
