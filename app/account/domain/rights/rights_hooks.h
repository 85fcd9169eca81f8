#pragma once

namespace ovra {

struct FeatureHooks;

// The rights' part of the shell's hook table: the membership hint at start-up, the server sync, the
// recovery of a missing statement and the rights values among the user-scoped state.
void installRightsHooks(FeatureHooks &hooks);

}  // namespace ovra
