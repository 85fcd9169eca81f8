#pragma once
// Puts the resource and vault screens into the shell: the route pages, the link panel of the home page,
// the clipboard watcher, the vault password entry, the vault's start-up warm-up and account hooks.

namespace ovra {

struct FeatureHooks;

void installResourceScreens(FeatureHooks &hooks);

}  // namespace ovra
