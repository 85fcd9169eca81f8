#pragma once

#include "app/account/domain/auth/user.h"
#include "app/account/domain/rights/capacity_service.h"
#include "app/account/domain/rights/entitlements.h"
#include "app/core/container/async_value.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

namespace ovra {

class RightsPageFrame;
class ServiceContainer;
class SwapSlot;

// The page of "/membership": the membership pass and the capacity ring. A pull reloads the
// configuration, then the entitlements, the membership, the capacity summary and the packs.
class MembershipPage : public QWidget {
  Q_OBJECT
 public:
  explicit MembershipPage(ServiceContainer &container, QWidget *parent = nullptr);
  // The page showing fixed states, following nothing (previews).
  static MembershipPage *preview(const AsyncValue<Entitlements> &entitlements, const std::optional<User> &user,
                                 const QDateTime &now, const AsyncValue<CapacitySummary> &summary);

  QCoro::Task<void> refresh();
  RightsPageFrame *frame() const { return frame_; }

 private:
  MembershipPage(ServiceContainer *container, QWidget *statusCard, QWidget *parent);

  QPointer<ServiceContainer> container_;
  RightsPageFrame *frame_;
  SwapSlot *ring_;
};

}  // namespace ovra
