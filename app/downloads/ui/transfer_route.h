#pragma once
// Puts the transfer page on its route.

namespace ovra {

struct FeatureHooks;

void registerTransferPage(FeatureHooks &hooks);

}  // namespace ovra
