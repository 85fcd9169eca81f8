#pragma once
// Whether the vault is unlocked in this process, and the auto-lock after a stay in the background.
// The auto-lock has no timer: it is checked when the app comes back to the front.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/lifecycle/app_lifecycle_source.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace ovra {

class ConfigService;

class VaultSession : public QObject {
  Q_OBJECT
 public:
  VaultSession(const ConfigService &config, const Clock &clock = Clock::system(), QObject *parent = nullptr);

  std::optional<Instant> unlockedAt() const { return unlockedAt_; }
  bool isUnlocked() const { return unlockedAt_.has_value(); }
  std::optional<Instant> backgroundedAt() const { return backgroundedAt_; }

  void unlock();
  // Minimised or hidden starts the background clock; losing focus (inactive) does not.
  void onLifecycleChanged(AppLifecycleState state);
  void lockForTimeout();
  // A sign-in, sign-out or deactivation: the next account finds the vault locked. The password stays.
  void lockForSessionChange();
  // "vault.autoLockMinutes", 5, clamped to 0..1440; zero never locks.
  std::chrono::minutes autoLockDuration() const;

 signals:
  void changed();

 private:
  void lock(const char *reason);

  const ConfigService &config_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("vault.session")};
  std::optional<Instant> unlockedAt_;
  std::optional<Instant> backgroundedAt_;
};

}  // namespace ovra
