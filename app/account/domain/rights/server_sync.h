#pragma once
// Brings the service's facts into the app in one pass: the remote configuration, the login session, the
// device registration and the user's rights statement. Every step keeps the local state when it fails.

#include "app/account/domain/rights/entitlement_api.h"
#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/core/app_logger.h"
#include "app/core/config/config_service.h"
#include "app/core/net/server_sync_steps.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/net/session_store.h"
#include "app/core/result.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace ovra {

class Clock;

struct ServerSyncOutcome {
  bool configOk = false;
  SessionRefreshStatus session = SessionRefreshStatus::none;
  bool deviceOk = false;       // false without a session
  bool entitlementOk = false;  // false without a session

  bool operator==(const ServerSyncOutcome &) const = default;
  // "ServerSyncOutcome(config: true, session: refreshed, device: true, entitlement: false)"
  QString toString() const;
};

class ServerSync : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    std::shared_ptr<ConfigService> config;
    std::shared_ptr<ServerSyncSteps> steps;  // the session refresh at start and the device registration
    std::shared_ptr<EntitlementApi> api;
    std::shared_ptr<SessionStore> session;
    std::shared_ptr<MembershipService> membership;
    std::shared_ptr<ServerEntitlementHolder> holder;
    SessionRefresh refreshSession;  // the auth service's; empty without one
    const Clock *clock = nullptr;
  };

  explicit ServerSync(Parts parts, QObject *parent = nullptr);

  QCoro::Task<Result<ServerSyncOutcome>> syncAll();
  // Fetches the statement and, on success, holds it, caches the membership it states and replaces the
  // local packs. Gives the statement, or none when the fetch failed (nothing local changes then).
  QCoro::Task<std::optional<ServerEntitlement>> syncEntitlement(bool probe = false);
  QCoro::Task<void> refreshEntitlement();
  // One probe for a statement while a session runs without one; concurrent calls answer false at once.
  // True when a statement is held afterwards.
  QCoro::Task<bool> recoverMissingEntitlement();
  // A VIP statement with an end becomes the "server:<userId>" membership; any other clears the user's
  // membership rows. Nothing is written when someone other than `requestedForUserId` is signed in by now.
  QCoro::Task<void> cacheServerMembership(ServerEntitlement statement, std::optional<QString> requestedForUserId);

  // Ends the outcome announcements (the container is disposing the service).
  void close() { closed_ = true; }

 Q_SIGNALS:
  void outcomeAdded(const ovra::ServerSyncOutcome &outcome);

 private:
  QCoro::Task<ServerSyncOutcome> syncAllBody();
  QCoro::Task<bool> recoverBody();
  QCoro::Task<ServerEntitlement> fetchStatement();

  Parts parts_;
  bool recovering_ = false;
  bool closed_ = false;
  AppLogger log_{QStringLiteral("server.sync")};
};

}  // namespace ovra
