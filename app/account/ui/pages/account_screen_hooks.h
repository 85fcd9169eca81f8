#pragma once

namespace ovra {

struct FeatureHooks;

// Puts the account screens into the shell's hook table: the mine page's header, rights row and
// deactivation dialog, the avatar of the navigation panel, and the pages of "/home", "/membership",
// "/capacity" and "/account/profile".
void installAccountScreenHooks(FeatureHooks &hooks);

}  // namespace ovra
