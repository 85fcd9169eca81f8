#pragma once
// The one wait for the first rights statement: with a session and no statement yet, a computation waits
// for it at most three seconds, then stops waiting for good (until the next statement or reset).

#include "app/account/domain/rights/server_entitlement_holder.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class TimerSource;

inline constexpr std::chrono::milliseconds kServerEntitlementWait{3000};

// Whether a session is stored; none when asking failed.
using SafeSessionProbe = std::function<QCoro::Task<std::optional<bool>>()>;

QCoro::Task<void> awaitServerEntitlementAtStart(std::shared_ptr<ServerEntitlementHolder> holder,
                                                SafeSessionProbe hasSessionSafely, TimerSource &timers);

}  // namespace ovra
