#pragma once
// The resources feature at module start: the store's hooks and the capacity summary's user-scoped place,
// then the resource and vault screens: the route pages, the link panel of the home page, the clipboard
// watcher, the vault password entry, the vault's start-up warm-up and account hooks.

namespace ovra {

struct FeatureHooks;

void installResources(FeatureHooks &hooks);

}  // namespace ovra
