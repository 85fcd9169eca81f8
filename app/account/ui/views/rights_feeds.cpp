/*
 * Connects the account screens to the providers that hold the rights values, so that screens call
 * plain functions and name no provider. The follow functions deliver the current value and later
 * changes, the invalidate functions ask for a reload, and the await functions let a caller wait
 * for the outcome without handling its errors. The capacity summary comes through an optional
 * port, so its three functions test for null first.
 */
#include "app/account/ui/views/rights_feeds.h"

#include "app/account/domain/account_ports.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/account/ui/views/provider_follow.h"
#include "app/core/container/providers.h"

#include <QPointer>

namespace ovra {

namespace rights_feeds_detail {

// No statement stays distinct from a statement that lacks a plan name or expiry; mineRightsLook
// copes with both.
std::optional<HeldStatement> heldOf(const std::optional<ServerEntitlement> &statement) {
  if (!statement) return std::nullopt;
  return HeldStatement{statement->membershipPlanName, statement->expire};
}

// The container is used before the wait and not touched afterwards, so it may go away while the
// caller is suspended. A container that is already gone ends the task at once.
template <class P>
QCoro::Task<void> awaitQuietly(QPointer<ServiceContainer> scope, const P &provider) {
  if (!scope) co_return;
  try {
    auto next = scope->future(provider);
    co_await std::move(next);
  } catch (...) {
    // A failed reload leaves the screen on its provider's error state; the caller only waits.
  }
}

// Gives callers a task that has already finished, so they can await the result without asking
// whether there is anything to wait for.
QCoro::Task<void> nothingToAwait() { co_return; }

}  // namespace rights_feeds_detail

// The callback first runs inside this call, so whatever it uses must be ready beforehand.
void followEntitlements(QObject *owner, ServiceContainer &container,
                        std::function<void(const AsyncValue<Entitlements> &)> callback) {
  followProvider(owner, container, entitlementsProvider, std::move(callback));
}

// Without a capacity summary port the callback is never called, not even with a loading state.
void followCapacitySummary(QObject *owner, ServiceContainer &container,
                           std::function<void(const AsyncValue<CapacitySummary> &)> callback) {
  if (const auto *summary = accountPorts().capacitySummary)
    followProvider(owner, container, *summary, std::move(callback));
}

void followCapacityPacks(QObject *owner, ServiceContainer &container,
                         std::function<void(const AsyncValue<CapacityPacks> &)> callback) {
  followProvider(owner, container, capacityPacksProvider, std::move(callback));
}

// The holder reports changes by signal and not through the container, so this follow is wired by
// hand instead of using followProvider.
void followHeldStatement(QObject *owner, ServiceContainer &container,
                         std::function<void(const std::optional<HeldStatement> &)> callback) {
  std::shared_ptr<ServerEntitlementHolder> holder;
  try {
    holder = container.read(serverEntitlementHolderProvider);
  } catch (...) {
    // If the holder cannot be read, the callback runs once with none and nothing is connected, so
    // later changes do not reach this owner.
    callback(std::nullopt);
    return;
  }
  // Connected before the first callback below, so a change made while that callback runs is still
  // delivered. With owner as the context object, the connection ends when owner is destroyed.
  QObject::connect(holder.get(), &ServerEntitlementHolder::changed, owner,
                   [callback](const std::optional<ServerEntitlement> &statement) {
                     callback(rights_feeds_detail::heldOf(statement));
                   });
  // Kept alive with the owner: the container may rebuild the provider meanwhile.
  QObject::connect(owner, &QObject::destroyed, holder.get(), [holder] {});
  callback(rights_feeds_detail::heldOf(holder->value()));
}

// A missing hint and a hint that cannot be read give the same result, so callers need no error
// handling.
std::optional<Entitlements> entitlementsFromHint(ServiceContainer &container) {
  try {
    const std::optional<MembershipHint> &hint = container.read(membershipHintHolderProvider)->hint();
    if (hint) return Entitlements::fromHint(*hint);
  } catch (...) {
    // No hint can be read: nothing is known yet.
  }
  return std::nullopt;
}

void invalidateEntitlements(ServiceContainer &container) { container.invalidate(entitlementsProvider); }

void invalidateActiveMembership(ServiceContainer &container) { container.invalidate(activeMembershipProvider); }

void invalidateCapacitySummary(ServiceContainer &container) {
  if (const auto *summary = accountPorts().capacitySummary) container.invalidate(*summary);
}

void invalidateCapacityPacks(ServiceContainer &container) { container.invalidate(capacityPacksProvider); }

QCoro::Task<void> awaitEntitlements(ServiceContainer &container) {
  return rights_feeds_detail::awaitQuietly(QPointer<ServiceContainer>(&container), entitlementsProvider);
}

// A plain function that picks one of two tasks, not a coroutine: the port is looked up during the
// call, and the caller gets an awaitable task either way.
QCoro::Task<void> awaitCapacitySummary(ServiceContainer &container) {
  const auto *summary = accountPorts().capacitySummary;
  if (!summary) return rights_feeds_detail::nothingToAwait();
  return rights_feeds_detail::awaitQuietly(QPointer<ServiceContainer>(&container), *summary);
}

}  // namespace ovra
