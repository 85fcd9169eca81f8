/*
 * Lets the rights screens follow, invalidate and await their data without knowing which provider
 * stands behind it. The capacity summary comes from capacitySummaryProvider, while entitlements
 * and packs come from two local providers. For each of these, the follow, invalidate and await
 * functions must name the same provider, or a reload would miss the state a screen is showing. The
 * held statement and the active membership have no provider here, so their functions answer at
 * once or do nothing.
 */
#include "app/account/views/rights_feeds.h"

#include "app/account/views/provider_follow.h"
#include "app/core/app_error.h"
#include "app/resources/import/resource_service_providers.h"
#include "app/shell/container/providers.h"

#include <QPointer>

namespace ovra {

namespace rights_feeds_detail {

// Stand-ins until the rights providers are part of the app: no entitlements can be computed yet and
// no packs are stored, so the screens show their unsynced states.
QCoro::Task<Entitlements> noEntitlementsYet(ProviderRef)
{
  // The co_return below makes this function a coroutine, so an exception thrown by raise() is kept
  // in the task and surfaces when it is awaited, not at the call.
  AppError::create(AppErrorCode::entitlementRequired, QStringLiteral("会员权益暂不可用"))->raise();
  co_return Entitlements{};
}

QCoro::Task<CapacityPacks> noPacksYet(ProviderRef)
{
  // Unlike the entitlements, this completes with a default-constructed value, so followers receive
  // data and not an error.
  co_return CapacityPacks{};
}

const FutureProvider<Entitlements> entitlementsStandIn{"entitlementsStandIn", noEntitlementsYet};
const FutureProvider<CapacityPacks> capacityPacksStandIn{"capacityPacksStandIn", noPacksYet};

// A null scope finishes at once. The provider is a reference and is not copied into the coroutine,
// so it must stay alive until future() has been called.
template <class P>
QCoro::Task<void> awaitQuietly(QPointer<ServiceContainer> scope, const P &provider)
{
  if (!scope)
    co_return;
  try {
    // Calling future() inside the try means that an exception thrown while starting the load is
    // swallowed just like one from the wait.
    auto next = scope->future(provider);
    co_await std::move(next);
  } catch (...) {
    // A failed reload leaves the screen on its provider's error state; the caller only waits.
  }
}

}  // namespace rights_feeds_detail

void followEntitlements(QObject *owner, ServiceContainer &container,
                        std::function<void(const AsyncValue<Entitlements> &)> callback)
{
  followProvider(owner, container, rights_feeds_detail::entitlementsStandIn, std::move(callback));
}

void followCapacitySummary(QObject *owner, ServiceContainer &container,
                           std::function<void(const AsyncValue<CapacitySummary> &)> callback)
{
  followProvider(owner, container, capacitySummaryProvider, std::move(callback));
}

void followCapacityPacks(QObject *owner, ServiceContainer &container,
                         std::function<void(const AsyncValue<CapacityPacks> &)> callback)
{
  followProvider(owner, container, rights_feeds_detail::capacityPacksStandIn, std::move(callback));
}

void followHeldStatement(QObject *, ServiceContainer &, std::function<void(const std::optional<HeldStatement> &)> callback)
{
  // The callback runs once, before this function returns, and is not kept. Callers must therefore
  // be ready to receive it during their own setup.
  callback(std::nullopt);
}

std::optional<Entitlements> entitlementsFromHint(ServiceContainer &)
{
  // There is never a hint to start from, so callers have to cope with nullopt until
  // followEntitlements() delivers something.
  return std::nullopt;
}

void invalidateEntitlements(ServiceContainer &container)
{
  container.invalidate(rights_feeds_detail::entitlementsStandIn);
}

void invalidateActiveMembership(ServiceContainer &) {}

void invalidateCapacitySummary(ServiceContainer &container)
{
  container.invalidate(capacitySummaryProvider);
}

void invalidateCapacityPacks(ServiceContainer &container)
{
  container.invalidate(rights_feeds_detail::capacityPacksStandIn);
}

QCoro::Task<void> awaitEntitlements(ServiceContainer &container)
{
  // This is a plain function returning the inner task, so the container reference becomes a
  // QPointer right away and is not held across the wait.
  return rights_feeds_detail::awaitQuietly(QPointer<ServiceContainer>(&container), rights_feeds_detail::entitlementsStandIn);
}

QCoro::Task<void> awaitCapacitySummary(ServiceContainer &container)
{
  return rights_feeds_detail::awaitQuietly(QPointer<ServiceContainer>(&container), capacitySummaryProvider);
}

}  // namespace ovra
