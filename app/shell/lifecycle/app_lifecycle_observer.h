#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/lifecycle/app_lifecycle_source.h"
#include "app/shell/container/feature_hooks.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace ovra {

class ServiceContainer;

enum class AppResumeReason { resume, networkRestored };
QString appResumeReasonName(AppResumeReason reason);

// The time constants of the observer; the routed app gives these.
struct AppLifecycleConfig {
  std::chrono::milliseconds minimumAway{std::chrono::seconds(30)};
  std::chrono::milliseconds rebuildListsAway{std::chrono::minutes(5)};
  std::chrono::milliseconds syncInterval{std::chrono::minutes(10)};
  std::chrono::milliseconds keepAliveInterval{std::chrono::minutes(10)};
  std::chrono::milliseconds entitlementRetryInterval{std::chrono::seconds(30)};
};

// Keeps server-derived state fresh as the app comes and goes: a return after the minimum time away
// rebuilds the resource lists (after the longer time) and syncs with the server when the last sync is
// old enough; in the foreground it retries a missing rights statement and keeps the login session alive.
// Nothing here contacts the service before the user's consent.
class AppLifecycleObserver : public QObject {
  Q_OBJECT
 public:
  using Config = AppLifecycleConfig;

  AppLifecycleObserver(ServiceContainer &container, AppLifecycleSource &source, const Clock &clock, TimerSource &timers,
                       Config config = {}, QObject *parent = nullptr);
  ~AppLifecycleObserver() override;

  void didChangeAppLifecycleState(AppLifecycleState state);
  void refreshOnResume(AppResumeReason reason, std::optional<std::chrono::milliseconds> away);
  void onDeviceState(const DeviceStateView &state);
  QCoro::Task<void> retrySnapshotRecovery();
  QCoro::Task<void> refreshSessionIfPresent();
  QCoro::Task<void> syncServerFactsOnResume();

  bool inForeground() const { return !backgroundedAt_; }

 private:
  bool consented() const;

  QPointer<ServiceContainer> container_;
  const Clock &clock_;
  Config config_;
  std::optional<Instant> backgroundedAt_;
  Instant lastSyncAt_;
  bool lastConnected_ = true;
  WatchHandle deviceState_;
  std::unique_ptr<Timer> keepAlive_;
  std::unique_ptr<Timer> entitlementRetry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger log_{QStringLiteral("app.lifecycle")};
};

}  // namespace ovra
