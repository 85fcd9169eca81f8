#pragma once

// Where the account screens read the rights values (entitlements, the start-up hint, the capacity
// summary and packs, the held rights statement) and how they ask for them again. Only rights_feeds.cpp
// knows which providers hold them, so the screens do not change when those move.

#include "app/account/domain/rights/capacity_pack.h"
#include "app/account/domain/rights/capacity_service.h"
#include "app/account/domain/rights/entitlements.h"
#include "app/core/container/async_value.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace ovra {

class ServiceContainer;

// What the rights row reads of the latest rights statement.
struct HeldStatement {
  std::optional<QString> membershipPlanName;
  std::optional<QDateTime> expireAt;
};

using CapacityPacks = std::vector<CapacityPack>;

// Each follow calls back at once with the current value, then after every change, while owner lives.
void followEntitlements(QObject *owner, ServiceContainer &container,
                        std::function<void(const AsyncValue<Entitlements> &)> callback);
void followCapacitySummary(QObject *owner, ServiceContainer &container,
                           std::function<void(const AsyncValue<CapacitySummary> &)> callback);
void followCapacityPacks(QObject *owner, ServiceContainer &container,
                         std::function<void(const AsyncValue<CapacityPacks> &)> callback);
void followHeldStatement(QObject *owner, ServiceContainer &container,
                         std::function<void(const std::optional<HeldStatement> &)> callback);

// Entitlements made from the start-up membership hint (never synced), or none without a hint.
std::optional<Entitlements> entitlementsFromHint(ServiceContainer &container);

void invalidateEntitlements(ServiceContainer &container);
void invalidateActiveMembership(ServiceContainer &container);
void invalidateCapacitySummary(ServiceContainer &container);
void invalidateCapacityPacks(ServiceContainer &container);

// Await the provider's next settled value; a failure is swallowed.
QCoro::Task<void> awaitEntitlements(ServiceContainer &container);
QCoro::Task<void> awaitCapacitySummary(ServiceContainer &container);

}  // namespace ovra
