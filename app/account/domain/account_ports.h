#pragma once

// What the account's screens take from features built on top of the account. Each feature fills its
// part when it is installed; until then the part gives nothing (no level on the account header, no
// capacity summary on the capacity screens).

#include "app/account/domain/rights/capacity_service.h"
#include "app/core/container/feature_values.h"
#include "app/core/container/providers.h"
#include "app/core/result.h"

#include <QString>

#include <optional>

namespace ovra {

// The level of the user's growth profile, as the account header shows it.
struct AccountLevel {
  int number = 0;
  QString name;
};

struct AccountPorts {
  // growth: the current user's level; calls back at once with what is known (none while the profile is
  // not loaded), then after every change.
  WatchHook<std::optional<AccountLevel>> watchLevel;
  // resources: the provider of the capacity summary, computed over the user's resources.
  const FutureProvider<CapacitySummary> *capacitySummary = nullptr;
  // account's module: the session refresh the server sync runs first, the one the shell's hooks hold;
  // unset, nothing refreshes a session.
  std::function<QCoro::Task<Result<SessionRefreshStatus>>(ServiceContainer &)> refreshSession;
};

// The process's ports; filled at module start, read on the UI thread.
AccountPorts &accountPorts();

}  // namespace ovra
