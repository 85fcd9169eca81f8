#pragma once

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

  QCoro::Task<void> refresh();
  RightsPageFrame *frame() const { return frame_; }

private:
  QPointer<ServiceContainer> container_;
  RightsPageFrame *frame_;
  SwapSlot *usage_;
  SwapSlot *packs_;
};

}  // namespace ovra
