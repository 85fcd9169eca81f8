#pragma once

#include "app/account/ui/views/rights_feeds.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace ovra {

class RightsPageFrame;
class ServiceContainer;
class SwapSlot;

// The page of "/capacity" ("容量管理"): the usage figures and the capacity packs the service granted.
// A pull reloads the configuration, then the summary, the entitlements and the packs.
class CapacityPage : public QWidget {
  Q_OBJECT
 public:
  explicit CapacityPage(ServiceContainer &container, QWidget *parent = nullptr);
  // The page showing fixed states, following nothing (previews).
  static CapacityPage *preview(const AsyncValue<CapacitySummary> &summary, const AsyncValue<CapacityPacks> &packs);

  QCoro::Task<void> refresh();
  RightsPageFrame *frame() const { return frame_; }

 private:
  CapacityPage(ServiceContainer *container, QWidget *parent);

  QPointer<ServiceContainer> container_;
  RightsPageFrame *frame_;
  SwapSlot *usage_;
  SwapSlot *packs_;
};

}  // namespace ovra
