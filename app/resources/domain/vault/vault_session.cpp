/*
 * Keeps the unlocked state as a time stamp that is either set or empty, with a second stamp for
 * when the app went to the background. Lifecycle events set and consume the second one, and a
 * return after too long a stay clears both through the common lock path. Observers get changed()
 * on unlocking and on a real lock.
 */
#include "app/resources/domain/vault/vault_session.h"

#include "app/core/config/config_service.h"

#include <algorithm>

namespace ovra {

VaultSession::VaultSession(const ConfigService &config, const Clock &clock, QObject *parent)
    : QObject(parent), config_(config), clock_(clock) {}

std::chrono::minutes VaultSession::autoLockDuration() const {
  const qint64 minutes = config_.current().getInt(QStringLiteral("vault.autoLockMinutes"), 5);
  return std::chrono::minutes(std::clamp<qint64>(minutes, 0, 1440));
}

void VaultSession::unlock() {
  unlockedAt_ = clock_.now();
  backgroundedAt_.reset();
  log_.info(QStringLiteral("vault unlocked"));
  emit changed();
}

void VaultSession::onLifecycleChanged(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      // The first such event since the last return counts.
      if (!backgroundedAt_) backgroundedAt_ = clock_.now();
      return;
    case AppLifecycleState::resumed: {
      // Takes the stamp and clears it in one step, even when nothing is locked below, so the next
      // stay is measured afresh.
      const std::optional<Instant> since = std::exchange(backgroundedAt_, std::nullopt);
      if (!since || !unlockedAt_) return;
      const std::chrono::minutes limit = autoLockDuration();
      // Without this exit a limit of zero would lock on every return, as any elapsed time reaches
      // it.
      if (limit.count() == 0) return;
      // With a limit of 5 minutes, hidden at 10:00, paused at 10:02 and resumed at 10:05 gives
      // exactly 5 minutes and locks.
      if (clock_.now() - *since >= limit) lockForTimeout();
      return;
    }
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      return;
  }
}

void VaultSession::lockForTimeout() { lock("background-timeout"); }

void VaultSession::lockForSessionChange() { lock("session-change"); }

void VaultSession::lock(const char *reason) {
  // Locking a locked vault is silent: no log entry and no signal.
  if (!unlockedAt_) return;
  unlockedAt_.reset();
  backgroundedAt_.reset();
  log_.info(QStringLiteral("vault locked"), {{"reason", reason}});
  emit changed();
}

}  // namespace ovra
