#pragma once
// Downloads as the app module installs it: the domain's hooks (settings restore, the shell's kept
// services, task badges, device state, the user-scoped task list), the transfer page on its route,
// global acceleration and the download settings section.

namespace ovra {

struct FeatureHooks;

void installDownloads(FeatureHooks& hooks);

}  // namespace ovra
