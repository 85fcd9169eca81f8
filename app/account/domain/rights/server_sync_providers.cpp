/*
 * Wires the server sync into the service container and republishes its outcomes as a stream. The
 * sync receives its collaborators from other providers, while the session refresh goes in as a
 * callback that looks up the account port only when it runs. Values here can outlive one another,
 * so the container is held weakly and custom deleters settle the order of teardown.
 */
#include "app/account/domain/rights/server_sync_providers.h"

#include "app/account/domain/account_ports.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/data/core_providers.h"

#include <QPointer>

namespace ovra {

namespace {

QCoro::Task<Result<SessionRefreshStatus>> refreshThroughAccount(QPointer<ServiceContainer> scope) {
  // A vanished container or an unset port counts as success with status none, not as a failure.
  if (!scope || !accountPorts().refreshSession) co_return Success(SessionRefreshStatus::none);
  QCoro::Task<Result<SessionRefreshStatus>> running = accountPorts().refreshSession(*scope);
  Result<SessionRefreshStatus> result = co_await std::move(running);
  co_return result;
}

}  // namespace

const ValueProvider<std::shared_ptr<EntitlementApi>> entitlementApiProvider{
    "entitlementApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      auto *api = new EntitlementApi(*client);
      // The deleter's copy of client keeps the client alive until the API object built on it is
      // deleted.
      return std::shared_ptr<EntitlementApi>(api, [client](EntitlementApi *a) { delete a; });
    }};

const ValueProvider<std::shared_ptr<ServerSync>> serverSyncProvider{
    "serverSyncProvider", [](ProviderRef &ref) {
      // Held weakly because the refresh callback may run after the container is gone; it then
      // finds null.
      QPointer<ServiceContainer> scope(&ref.container());
      ServerSync::Parts parts;
      parts.config = ref.watch(configServiceProvider);
      parts.steps = ref.watch(serverSyncStepsProvider);
      parts.api = ref.watch(entitlementApiProvider);
      parts.session = ref.watch(sessionStoreProvider);
      parts.membership = ref.watch(membershipServiceProvider);
      parts.holder = ref.watch(serverEntitlementHolderProvider);
      parts.refreshSession = [scope]() { return refreshThroughAccount(scope); };
      parts.clock = ref.watch(appClockProvider);
      auto sync = std::shared_ptr<ServerSync>(new ServerSync(std::move(parts)), [](ServerSync *s) {
        // deleteLater leaves the object alive until the event loop runs, so announcements are
        // ended first.
        s->close();
        s->deleteLater();
      });
      return sync;
    }};

const StreamProvider<ServerSyncOutcome> serverSyncOutcomeProvider{
    "serverSyncOutcomeProvider", [](ProviderRef &ref, StreamSink<ServerSyncOutcome> sink) {
      auto sync = ref.watch(serverSyncProvider);
      const auto connection = QObject::connect(sync.get(), &ServerSync::outcomeAdded, sync.get(),
                                               [sink](const ServerSyncOutcome &outcome) { sink.add(outcome); });
      // The sync may live on elsewhere, so the connection is cut explicitly and a disposed sink
      // gets no more outcomes.
      ref.onDispose([connection] { QObject::disconnect(connection); });
    }};

}  // namespace ovra
