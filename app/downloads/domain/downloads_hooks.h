#pragma once
// Fills the shell's hooks that belong to downloads: the settings restore at start-up, the engine event
// sync and scheduler kept alive by the home shell, the task badges, the device state and the
// transfer-list stream among the user-scoped values.

namespace ovra {

struct FeatureHooks;

void fillDownloadHooks(FeatureHooks& hooks);

}  // namespace ovra
