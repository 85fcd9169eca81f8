#pragma once

namespace ovra {

struct FeatureHooks;

// The growth feature at module start: its pages ("/welfare", "/benefits", "/growth"), its user-scoped
// values, the mine tab's level, and its consented start-up steps (refreshing the user's values, the app
// launch report and the parse report of imported resources).
void installGrowthHooks(FeatureHooks &hooks);

}  // namespace ovra
