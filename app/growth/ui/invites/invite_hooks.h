#pragma once

namespace ovra {

struct FeatureHooks;

// The invite feature at module start: the link service's start (from the consented start), its notices,
// the clipboard scan, the binding after sign-in, the "/invites" page and the three user-scoped values.
void installInviteHooks(FeatureHooks &hooks);

}  // namespace ovra
