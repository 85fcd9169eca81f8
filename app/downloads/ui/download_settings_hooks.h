#pragma once
// Fills the settings page's download hooks: the settings state, its retry and the download section.

namespace ovra {

struct FeatureHooks;

void registerDownloadSettingsHooks(FeatureHooks &hooks);

}  // namespace ovra
