#pragma once

namespace ovra {

struct FeatureHooks;

// The subtitles' entry at module start. Subtitles have no page, route or shell hook of their own: their
// formats, track model and detection are used by the player and the AI subtitles, which install what the
// player page shows.
void installSubtitles(FeatureHooks &hooks);

}  // namespace ovra
