#pragma once
// Downloads as the app module installs it: the domain's hooks (settings restore, the shell's kept
// services, task badges, device state, the user-scoped task list), the transfer page on its route,
// global acceleration and the download settings section.

namespace ovra {

struct FeatureHooks;

void installDownloads(FeatureHooks &hooks);

// The steps of installDownloads that tests also install alone. The domain's hooks: the settings restore
// at start-up, the engine event sync and scheduler kept alive by the home shell, the task badges, the
// device state and the transfer-list stream among the user-scoped values.
void fillDownloadHooks(FeatureHooks &hooks);
// The start-up restore of the acceleration's end time, and the scheduler told of acceleration while the
// shell keeps it.
void registerAccelerationHooks(FeatureHooks &hooks);

}  // namespace ovra
