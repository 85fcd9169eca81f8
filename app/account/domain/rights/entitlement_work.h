#pragma once

namespace ovra {

// Entitlement computations still running, in every membership service. A computation holds its service
// and goes on after the container that started it is gone (a page asked, then the app or the user scope
// went away); once resumed it reads the clock and the timers its service was given. Whoever owns that
// clock keeps it until this is zero; the app's clock lives as long as the process.
int entitlementComputationsRunning();

}  // namespace ovra
