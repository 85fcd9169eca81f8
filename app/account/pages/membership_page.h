#pragma once

#include <QCoroTask>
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

  QCoro::Task<void> refresh();
  RightsPageFrame *frame() const { return frame_; }

private:
  QPointer<ServiceContainer> container_;
  RightsPageFrame *frame_;
  SwapSlot *ring_;
};

}  // namespace ovra
