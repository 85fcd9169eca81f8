#pragma once
// The resources feature at module start: the store's hooks and the capacity summary's user-scoped place,
// then the resource and vault screens: the route pages, the link panel of the home page, the clipboard
// watcher, the vault password entry, the vault's start-up warm-up and account hooks.

namespace ovra {

struct FeatureHooks;

void installResources(FeatureHooks &hooks);

// Steps of installResources that tests, the gallery and the benchmarks also install alone. The store's
// user-scoped providers in the places the shell keeps for them, and the task service's adapter over the
// repository:
void installResourceStoreHooks(FeatureHooks &hooks);
// The store's hooks and the capacity summary's user-scoped place:
void installResourceHooks(FeatureHooks &hooks);
// The warm-up at start, the vault list's user-scoped place, and the lock on every change of account:
void installVaultHooks(FeatureHooks &hooks);

}  // namespace ovra
