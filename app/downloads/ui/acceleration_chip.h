#pragma once
// The acceleration chip of the transfer page's app bar: the remaining time while acceleration runs (a tap
// stops it), else the card count (a tap spends a card, or with none opens the welfare page), and
// "加速" while the entitlements are not yet known.

#include "app/account/domain/rights/entitlements.h"
#include "app/core/clock.h"
#include "app/downloads/domain/acceleration/acceleration_cards.h"
#include "app/downloads/domain/acceleration/acceleration_service.h"
#include "app/shell/notice/app_toast.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ovra {

class IconTextChip;

struct AccelerationChipEnv {
  std::shared_ptr<AccelerationService> service;
  std::shared_ptr<AccelerationCards> cards;
  const Clock *clock = nullptr;
  // The entitlements when known (synced or not); none while unavailable.
  std::function<std::optional<Entitlements>()> entitlements;
  // Asks for fresh entitlements (card count); the chip rebuilds when told via refresh().
  std::function<void()> reloadEntitlements;
  // Fetches the rights statement again, so the card count matches the service after a failed spend.
  std::function<QCoro::Task<void>()> refreshEntitlement;
  std::function<void()> wakeScheduler;
  std::function<std::chrono::minutes(int serviceMinutes)> duration;
  std::function<void(const QString &text, AppNoticeKind kind)> toast;
  // The text of a failed spend (the speed-stone port's); none: the app's usual text.
  std::function<QString(const AppErrorPtr &error)> errorText;
  std::function<void(const QString &location)> openRoute;
};

class AccelerationChip : public QWidget {
  Q_OBJECT

 public:
  enum class State { running, notReady, noCards, cards };

  explicit AccelerationChip(AccelerationChipEnv env, QWidget *parent = nullptr);

  State state() const;
  QString label() const;
  bool isBusy() const { return busy_; }
  // Re-reads the end time and the card count.
  void refresh();
  QCoro::Task<void> tap();

 private:
  QCoro::Task<void> spendCard();
  QCoro::Task<void> stopAcceleration();

  AccelerationChipEnv env_;
  IconTextChip *chip_ = nullptr;
  QTimer ticker_;
  bool busy_ = false;
};

}  // namespace ovra
