/*
 * Wires the rights services into the container and derives the watched values from them. The
 * statement holder is the hub: its changed signal drops the membership service's cached
 * entitlements, raises a revision number that makes the entitlements rebuild, and drives the held
 * flag. The future builders await a service or repository and turn a failed Result into an
 * exception. Signal connections are cut on dispose, and lambdas that outlive a build capture weak
 * or guarded pointers where the container or the service may be gone by then.
 */
#include "app/account/domain/rights/rights_providers.h"

#include "app/account/domain/rights/entitlement_start_wait.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"

#include <QPointer>

namespace ovra {

namespace {

// The reader owns a share of the session store, so the store lives at least as long as whoever
// keeps the reader.
CurrentUserIdReader userIdReaderOf(std::shared_ptr<SessionStore> session) {
  return [session]() { return session->currentUserId(); };
}

// Gives three answers: true or false from the store, and none when the container is gone, the
// store cannot be built or asking throws. Callers must not take none for signed out.
QCoro::Task<std::optional<bool>> probeSession(QPointer<ServiceContainer> scope) {
  if (!scope) co_return std::nullopt;
  // Held in the coroutine's frame, so the store survives the await below even if the container
  // lets go of it meanwhile.
  std::shared_ptr<SessionStore> session;
  try {
    session = scope->read(sessionStoreProvider);
  } catch (...) {
    co_return std::nullopt;
  }
  try {
    const bool stored = co_await session->hasSession();
    co_return stored;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Takes everything by value, because the parameters are kept in the coroutine's frame while the
// caller's lambda may be gone. The timer source is a bare pointer and must outlive the wait.
QCoro::Task<void> waitAtStart(std::shared_ptr<ServerEntitlementHolder> holder, QPointer<ServiceContainer> scope,
                              TimerSource *timers) {
  SafeSessionProbe probe = [scope]() { return probeSession(scope); };
  QCoro::Task<void> wait = awaitServerEntitlementAtStart(std::move(holder), std::move(probe), *timers);
  co_await std::move(wait);
}

// Grows with every change of the held statement, so that the values computed from it follow each one: a
// card granted or spent changes the statement without changing whether one is held.
const StreamProvider<quint64> serverEntitlementRevisionProvider{
    "serverEntitlementRevisionProvider", [](ProviderRef &ref, StreamSink<quint64> sink) {
      auto holder = ref.watch(serverEntitlementHolderProvider);
      // Starts from the statement already held, so the first signal is compared with what watchers
      // have effectively seen.
      auto last = std::make_shared<std::optional<ServerEntitlement>>(holder->value());
      auto revision = std::make_shared<quint64>(0);
      // Sends 0 at once, so watchers have a value before anything changes.
      sink.add(*revision);
      const auto connection = QObject::connect(holder.get(), &ServerEntitlementHolder::changed, holder.get(),
                                               [sink, last, revision](const std::optional<ServerEntitlement> &value) {
                                                 // The holder also signals when nothing differs, for
                                                 // example on clearing while empty or storing an
                                                 // equal statement; those must not cause a rebuild.
                                                 if (value == *last) return;
                                                 *last = value;
                                                 // Going from 3 acceleration cards to 2 makes the
                                                 // statements unequal, so a revision of 4 becomes 5
                                                 // although one is held throughout.
                                                 sink.add(++*revision);
                                               });
      // The holder is the connection's context and may outlive this build, so the connection has
      // to be cut here or the old sink would still be fed.
      ref.onDispose([connection] { QObject::disconnect(connection); });
    }};

// Registers every dependency before the first co_await, then settles whether the result counts as
// synced and hands the computation to the membership service.
QCoro::Task<Entitlements> buildEntitlements(ProviderRef ref) {
  // The number itself is unused; watching it is what reruns this builder after each real change of
  // the statement.
  ref.watch(serverEntitlementRevisionProvider);
  auto holder = ref.watch(serverEntitlementHolderProvider);
  auto membership = ref.watch(membershipServiceProvider);
  auto ledger = ref.watch(activeRewardGrantsProvider);
  QPointer<ServiceContainer> scope(&ref.container());
  bool synced = holder->holdsStatement();
  if (!synced) {
    const std::optional<bool> session = co_await probeSession(scope);
    // Without a statement, only a definite "no session" counts as synced. A session of true means
    // the statement is still awaited, and none means nothing is known, so both leave it false.
    synced = session.has_value() && !*session;
  }
  EntitlementRequest request;
  // Read after the probe, so the grants are those active once the wait is over rather than before
  // it.
  request.rewardGrants = ledger->activeRewardGrants();
  request.synced = synced;
  const Result<Entitlements> computed = co_await membership->computeEntitlements(std::move(request));
  // The failure has to leave here as an exception, since value() below is meant for a successful
  // result.
  if (computed.isFailure()) computed.error()->raise();
  co_return Entitlements(computed.value());
}

// Watches the service and not the statement's revision, so a new statement does not by itself
// rebuild this value.
QCoro::Task<std::optional<Membership>> buildActiveMembership(ProviderRef ref) {
  auto membership = ref.watch(membershipServiceProvider);
  const Result<std::optional<Membership>> resolved = co_await membership->resolveActiveMembership();
  if (resolved.isFailure()) resolved.error()->raise();
  co_return std::optional<Membership>(resolved.value());
}

// Reads the stored packs straight from the repository, past the membership service, and likewise
// does not follow the statement's revision.
QCoro::Task<std::vector<CapacityPack>> buildCapacityPacks(ProviderRef ref) {
  auto repository = ref.watch(membershipRepositoryProvider);
  const Result<std::vector<CapacityPack>> packs = co_await repository->loadCapacityPacks();
  if (packs.isFailure()) packs.error()->raise();
  co_return std::vector<CapacityPack>(packs.value());
}

}  // namespace

QCoro::Task<std::optional<bool>> hasSessionSafely(ServiceContainer &container) {
  return probeSession(QPointer<ServiceContainer>(&container));
}

const ValueProvider<std::shared_ptr<MembershipRepository>> membershipRepositoryProvider{
    "membershipRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto session = ref.watch(sessionStoreProvider);
      const Clock *clock = ref.watch(appClockProvider);
      auto *repository = new MembershipRepository(database->membershipDao(), userIdReaderOf(session), *clock);
      // The deleter captures the database and the session store, so both stay alive at least until
      // the repository, which was built on the database's DAO, has been deleted.
      return std::shared_ptr<MembershipRepository>(repository,
                                                   [database, session](MembershipRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<ServerEntitlementHolder>> serverEntitlementHolderProvider{
    "serverEntitlementHolderProvider", [](ProviderRef &ref) {
      auto session = ref.watch(sessionStoreProvider);
      return std::make_shared<ServerEntitlementHolder>(userIdReaderOf(session));
    }};

const ValueProvider<std::shared_ptr<MembershipHintHolder>> membershipHintHolderProvider{
    "membershipHintHolderProvider", [](ProviderRef &) { return std::make_shared<MembershipHintHolder>(); }};

const ValueProvider<std::shared_ptr<MembershipService>> membershipServiceProvider{
    "membershipServiceProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      auto holder = ref.watch(serverEntitlementHolderProvider);
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      QPointer<ServiceContainer> scope(&ref.container());
      MembershipService::Sources sources;
      sources.repository = ref.watch(membershipRepositoryProvider);
      // Asks for the current configuration on each call, so a later refresh is seen without
      // rebuilding the service.
      sources.config = [config] { return config->current(); };
      sources.holder = holder;
      // The closure adds no ownership of the holder; a strong reference is taken only when a wait
      // starts and then lives in that wait's frame.
      std::weak_ptr<ServerEntitlementHolder> weakHolder = holder;
      sources.awaitServerEntitlementAtStart = [weakHolder, scope, timers]() -> QCoro::Task<void> {
        // A plain lambda handing its copies to a coroutine function, so nothing dangles.
        return waitAtStart(weakHolder.lock(), scope, timers);
      };
      sources.clock = ref.watch(appClockProvider);
      auto service = std::make_shared<MembershipService>(std::move(sources));
      // The service is given a share of the holder, so a strong capture in the holder's connection
      // would close an ownership cycle and neither would be freed.
      std::weak_ptr<MembershipService> weakService = service;
      const auto connection =
          QObject::connect(holder.get(), &ServerEntitlementHolder::changed, holder.get(), [weakService] {
            if (auto s = weakService.lock()) s->invalidateEntitlementsCache();
          });
      ref.onDispose([connection] { QObject::disconnect(connection); });
      return service;
    }};

namespace {

// Holds nothing: the reading of a container without the ads feature.
class NoRewardGrants final : public RewardGrantLedger {
 public:
  std::vector<RewardGrant> activeRewardGrants() const override { return {}; }
};

}  // namespace

const ValueProvider<std::shared_ptr<const RewardGrantLedger>> activeRewardGrantsProvider{
    "activeRewardGrantsProvider", [](ProviderRef &ref) -> std::shared_ptr<const RewardGrantLedger> {
      // No installed source, a null ledger and an exception all fall through to the empty ledger,
      // so the result is never null and buildEntitlements uses it unchecked. Installing a source
      // later does not notify a value already built here.
      if (const RewardGrantLedgerSource &source = rewardGrantLedgerSource()) {
        try {
          if (auto ledger = source(ref)) return ledger;
        } catch (...) {
          // A container that cannot build the ledger (no database) holds no grants; the rights still count.
        }
      }
      return std::make_shared<NoRewardGrants>();
    }};

const StreamProvider<bool> serverEntitlementHeldProvider{
    "serverEntitlementHeldProvider", [](ProviderRef &ref, StreamSink<bool> sink) {
      auto holder = ref.watch(serverEntitlementHolderProvider);
      auto last = std::make_shared<bool>(holder->holdsStatement());
      sink.add(*last);
      const auto connection = QObject::connect(holder.get(), &ServerEntitlementHolder::changed, holder.get(),
                                               [sink, last](const std::optional<ServerEntitlement> &value) {
                                                 // Replacing one statement with another compares true
                                                 // with true and emits nothing; only gaining or
                                                 // losing a statement passes.
                                                 if (value.has_value() == *last) return;
                                                 *last = value.has_value();
                                                 sink.add(*last);
                                               });
      ref.onDispose([connection] { QObject::disconnect(connection); });
    }};

const FutureProvider<Entitlements> entitlementsProvider{"entitlementsProvider", buildEntitlements};
const FutureProvider<std::optional<Membership>> activeMembershipProvider{"activeMembershipProvider",
                                                                         buildActiveMembership};
const FutureProvider<std::vector<CapacityPack>> capacityPacksProvider{"capacityPacksProvider", buildCapacityPacks};

}  // namespace ovra
