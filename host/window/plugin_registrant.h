#pragma once

#include <string>
#include <vector>

namespace ovra {

class AppEngine;

// The registration names of the host's platform plug-ins, in the order they are registered.
inline constexpr const char *kFileSelectionPlugin = "ovra.file_selection";
inline constexpr const char *kVideoPlayerSupportPlugin = "ovra.video_player_support";
inline constexpr const char *kVideoPlayerPlugin = "ovra.video_player";
inline constexpr const char *kShareSheetPlugin = "ovra.share_sheet";
inline constexpr const char *kSqlitePlugin = "ovra.sqlite";
inline constexpr const char *kUrlLauncherPlugin = "ovra.url_launcher";

// Registers the six plug-ins with the engine, in the fixed order above.
void registerPlugins(AppEngine *engine);

}  // namespace ovra
