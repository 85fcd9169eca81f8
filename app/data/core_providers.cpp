/*
 * Builds the shared core services for the container and fixes how long they live. A factory
 * usually gets its dependencies through ref.watch, passes them to a constructor by reference, and
 * returns a shared_ptr whose deleter owns them, so the service goes before what it uses. The chain
 * runs from the protected store through the session store and API client to the endpoint groups,
 * and on to configuration and analytics. The session store and the analytics uploader, queue and
 * tracker can be busy when their last owner leaves, so they are polled until idle before they are
 * deleted.
 */
#include "app/data/core_providers.h"

#include "app/core/container/deferred_secure_store.h"
#include "app/core/net/secure_store_factory.h"
#include "app/data/dao_config_cache_store.h"
#include "app/data/data_providers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <mutex>
#include <tuple>
#include <unordered_map>

namespace ovra {

namespace core_providers_detail {

// A shared service that also keeps alive what it refers to by reference; the service goes first.
template <class T, class... Keep>
std::shared_ptr<T> holding(T *service, Keep... keep) {
  // The deleter's body destroys the service first; its captures are released only when the deleter
  // itself is destroyed with the control block. The service's destructor can therefore still use
  // its dependencies. A weak_ptr that outlives the service keeps the control block, and so the
  // captures, alive.
  return std::shared_ptr<T>(service, [... keep = std::move(keep)](T *p) { delete p; });
}

// A service whose detached work refers to it throughout (an upload pass, an event being recorded, a read
// of the protected store) is deleted only once that work has ended; its dependencies stay alive with it.
// Until then it is listed here with them. Without an event loop (the process is ending) nothing will
// resume that work, and nothing is deleted: the service lives, with what it keeps, to the end of the
// process, and the list keeps it reachable for leak checkers. The list is never destroyed, since services
// may still be retiring while static objects are torn down.
struct RetiringServices {
  // A shared_ptr runs its deleter on whichever thread drops the last owner, so the map is touched
  // only under this lock.
  std::mutex mutex;
  // Keyed by the service's address, used purely as an identity. The value owns the dependencies,
  // not the service, so erasing an entry never deletes the service itself.
  std::unordered_map<const void *, std::shared_ptr<void>> kept;
};

RetiringServices &retiringServices() {
  static auto *const services = new RetiringServices;
  return *services;
}

void listRetiring(const void *service, std::shared_ptr<void> keep) {
  RetiringServices &services = retiringServices();
  const std::lock_guard lock(services.mutex);
  services.kept.emplace(service, std::move(keep));
}

// What the service kept alive, taken off the list: it goes after the service.
std::shared_ptr<void> unlistRetiring(const void *service) {
  RetiringServices &services = retiringServices();
  const std::lock_guard lock(services.mutex);
  const auto found = services.kept.find(service);
  if (found == services.kept.end()) return nullptr;
  // Moved out before the erase so that the dependencies are not destroyed while the lock is held.
  // Releasing one may run another retiring deleter, which calls listRetiring and would block on
  // this same non-recursive mutex.
  std::shared_ptr<void> keep = std::move(found->second);
  services.kept.erase(found);
  return keep;
}

int retiringCount() {
  RetiringServices &services = retiringServices();
  const std::lock_guard lock(services.mutex);
  return int(services.kept.size());
}

template <class T, class Idle>
void retireLater(T *service, Idle idle) {
  // Checks once after 20 ms and starts a new single-shot timer while the service is still busy.
  // The application object is the context, so the check runs in its thread and is dropped if the
  // application goes first; the service then simply stays listed.
  QTimer::singleShot(std::chrono::milliseconds(20), QCoreApplication::instance(), [service, idle] {
    if (!idle(*service)) {
      retireLater(service, idle);
      return;
    }
    // Unlisted before the delete, because a freed address may be reused by a new service, whose
    // emplace would be ignored if the old entry were still there. The local variable then holds
    // the dependencies until the lambda ends, after the service's destructor has run.
    const std::shared_ptr<void> keep = unlistRetiring(service);
    delete service;
  });
}

// Takes over a service whose last owner has gone. An idle one is deleted at once, and keep, being
// a parameter, is released only afterwards. A service that stays busy for 50 ms is checked at
// about 20, 40 and 60 ms and deleted at the third check.
template <class T, class Idle>
void retireWhenIdle(T *service, Idle idle, std::shared_ptr<void> keep) {
  if (idle(*service)) {
    delete service;
    return;
  }
  // Listed before the timer starts, so the dependencies are already held when the first check
  // runs, and stay held when there is no application to run one.
  listRetiring(service, std::move(keep));
  if (QCoreApplication::instance()) retireLater(service, idle);
}

// Shared like holding(), but deleted only when its detached work has ended.
template <class T, class... Keep>
std::shared_ptr<T> retiringWhenIdle(T *service, Keep... keep) {
  // Packing the dependencies into one type-erased pointer lets the deleter hand them all over in a
  // single move, whatever their types.
  std::shared_ptr<void> kept = std::make_shared<std::tuple<Keep...>>(std::move(keep)...);
  // The dependencies move on with the retiring service: a weak reference that outlives it keeps the
  // deleter, and must not keep them.
  return std::shared_ptr<T>(service, [kept](T *p) mutable {
    // The move empties the deleter's own capture, which is why the lambda is mutable. T must offer
    // idle(), callable on a const object.
    retireWhenIdle(
        p, [](const T &s) { return s.idle(); }, std::move(kept));
  });
}

}  // namespace core_providers_detail

using core_providers_detail::holding;

int servicesStillRetiring() { return core_providers_detail::retiringCount(); }

// The clock and the timer source are plain pointers that no service keeps alive. A replacement
// must outlive the services built on it, including those still counted by servicesStillRetiring().
const ValueProvider<const Clock *> appClockProvider{"appClockProvider",
                                                    [](ProviderRef &) -> const Clock * { return &Clock::system(); }};
const ValueProvider<TimerSource *> appTimerSourceProvider{
    "appTimerSourceProvider", [](ProviderRef &) -> TimerSource * { return &TimerSource::system(); }};

const ValueProvider<std::shared_ptr<SecureStore>> secureStoreProvider{
    "secureStoreProvider", [](ProviderRef &) -> std::shared_ptr<SecureStore> {
      // The folder is worked out while the provider builds; only the opening is left to the
      // opener. It carries its own copy of the folder and refers to nothing in the container, so
      // it can run later on its own.
      DeferredSecureStore::Opener opener = [folder = SecureStoreFactory::defaultFolder()] {
        return SecureStoreFactory::open(folder);
      };
      return std::make_shared<DeferredSecureStore>(std::move(opener));
    }};

const ValueProvider<std::shared_ptr<SessionStore>> sessionStoreProvider{
    "sessionStoreProvider", [](ProviderRef &ref) {
      auto store = ref.watch(secureStoreProvider);
      // The session store refers to the protected store, so that store is kept until the session
      // store is idle and deleted.
      return core_providers_detail::retiringWhenIdle(new SessionStore(*store), store);
    }};

const ValueProvider<std::shared_ptr<SessionRefreshBridge>> sessionRefreshHookProvider{
    "sessionRefreshHookProvider", [](ProviderRef &) { return std::make_shared<SessionRefreshBridge>(); }};

const ValueProvider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", [](ProviderRef &ref) {
      const AppConfig config = ref.watch(appEnvironmentProvider);
      auto session = ref.watch(sessionStoreProvider);
      auto hook = ref.watch(sessionRefreshHookProvider);
      // The token is read from the store on every request, so a refreshed one is used at once.
      AccessTokenReader reader = [session] { return session->accessToken(); };
      std::unique_ptr<ApiClient> client =
          ApiClient::create(ApiClientSettings::fromAppConfig(config), std::move(reader), hook.get());
      // Only the hook is listed, because the client got it as a bare pointer; the session store is
      // already shared by the reader's capture. release() passes ownership from the unique_ptr to
      // the new shared_ptr.
      return holding(client.release(), hook);
    }};

// This and the next three endpoint groups take the client by reference and hold it. That is
// enough, since the client's own deleter holds the refresh hook in turn.
const ValueProvider<std::shared_ptr<AuthApi>> authApiProvider{"authApiProvider", [](ProviderRef &ref) {
                                                                auto client = ref.watch(apiClientProvider);
                                                                return holding(new AuthApi(*client), client);
                                                              }};
const ValueProvider<std::shared_ptr<ConfigApi>> configApiProvider{"configApiProvider", [](ProviderRef &ref) {
                                                                    auto client = ref.watch(apiClientProvider);
                                                                    return holding(new ConfigApi(*client), client);
                                                                  }};
const ValueProvider<std::shared_ptr<DeviceApi>> deviceApiProvider{"deviceApiProvider", [](ProviderRef &ref) {
                                                                    auto client = ref.watch(apiClientProvider);
                                                                    return holding(new DeviceApi(*client), client);
                                                                  }};
const ValueProvider<std::shared_ptr<AnalyticsApi>> eventsApiProvider{"eventsApiProvider", [](ProviderRef &ref) {
                                                                       auto client = ref.watch(apiClientProvider);
                                                                       return holding(new AnalyticsApi(*client),
                                                                                      client);
                                                                     }};

const ValueProvider<std::shared_ptr<ConfigRepository>> configRepositoryProvider{
    "configRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(configApiProvider);
      const Clock *clock = ref.watch(appClockProvider);
      auto cache = std::make_shared<DaoConfigCacheStore>(database->configsDao());
      // The database is listed although the constructor does not take it: the cache works on a DAO
      // obtained from it.
      return holding(new ConfigRepository(*api, *cache, *clock), cache, api, database);
    }};

const ValueProvider<std::shared_ptr<ConfigService>> configServiceProvider{
    "configServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(configRepositoryProvider);
      // Has its own deleter instead of holding() because close() must run before the delete, while
      // the captured repository is still alive.
      return std::shared_ptr<ConfigService>(new ConfigService(*repository), [repository](ConfigService *service) {
        service->close();
        delete service;
      });
    }};

const StateProvider<RemoteConfig> remoteConfigProvider{
    "remoteConfigProvider", [](ProviderRef &ref) {
      auto service = ref.watch(configServiceProvider);
      // Becomes null when the container is destroyed, so the slot below never writes state into
      // one that has gone.
      QPointer<ServiceContainer> container(&ref.container());
      const auto connection = QObject::connect(service.get(), &ConfigService::snapshotAccepted, &ref.container(),
                                               [container](const RemoteConfig &snapshot) {
                                                 if (container) container->setState(remoteConfigProvider, snapshot);
                                               });
      // Without this, a disposed provider would leave its connection behind, and the service could
      // go on setting the state through it.
      ref.onDispose([connection] { QObject::disconnect(connection); });
      return service->current();
    }};

const ValueProvider<std::shared_ptr<AnalyticsRepository>> analyticsRepositoryProvider{
    "analyticsRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(eventsApiProvider);
      return holding(new AnalyticsRepository(database->analyticsDao(), *api), api, database);
    }};

const ValueProvider<std::shared_ptr<AnalyticsStore>> analyticsStoreProvider{
    "analyticsStoreProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(analyticsRepositoryProvider);
      return holding(new AnalyticsStore(*repository), repository);
    }};

const ValueProvider<std::shared_ptr<AnalyticsUploader>> analyticsUploaderProvider{
    "analyticsUploaderProvider", [](ProviderRef &ref) {
      auto store = ref.watch(analyticsStoreProvider);
      auto repository = ref.watch(analyticsRepositoryProvider);
      auto sessions = ref.watch(sessionStoreProvider);
      auto config = ref.watch(configServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      // Reads the configuration at each call, so the uploader sees a newly accepted snapshot
      // without being rebuilt.
      RemoteConfigSource source = [config] { return config->current(); };
      auto *uploader = new AnalyticsUploader(*store, *repository, *sessions, std::move(source), *clock, *timers);
      // The tuple is spelled out here because the uploader's idle test is passInFlight(), while
      // retiringWhenIdle() calls idle().
      std::shared_ptr<void> keep =
          std::make_shared<std::tuple<decltype(store), decltype(repository), decltype(sessions), decltype(config)>>(
              store, repository, sessions, config);
      return std::shared_ptr<AnalyticsUploader>(uploader, [keep](AnalyticsUploader *u) mutable {
        core_providers_detail::retireWhenIdle(
            u, [](const AnalyticsUploader &up) { return !up.passInFlight(); }, std::move(keep));
      });
    }};

const ValueProvider<std::shared_ptr<AnalyticsQueue>> analyticsQueueProvider{
    "analyticsQueueProvider", [](ProviderRef &ref) {
      auto store = ref.watch(analyticsStoreProvider);
      auto uploader = ref.watch(analyticsUploaderProvider);
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      // A busy queue keeps the uploader too, so the uploader cannot start to retire through this
      // reference until the queue is deleted. A chain therefore unwinds from the top, and one
      // service may leave the retiring list just before the next joins it.
      return core_providers_detail::retiringWhenIdle(new AnalyticsQueue(*store, *uploader, *timers), store, uploader);
    }};

const ValueProvider<std::shared_ptr<AnalyticsTracker>> analyticsTrackerProvider{
    "analyticsTrackerProvider", [](ProviderRef &ref) {
      auto queue = ref.watch(analyticsQueueProvider);
      auto uploader = ref.watch(analyticsUploaderProvider);
      auto sessions = ref.watch(sessionStoreProvider);
      const AppConfig environment = ref.watch(appEnvironmentProvider);
      auto config = ref.watch(configServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      RemoteConfigSource source = [config] { return config->current(); };
      QPointer<ServiceContainer> container(&ref.container());
      // The tracker may still be retiring after its container has gone; the gate then answers
      // false, as if consent were not given.
      AnalyticsTracker::ConsentGate gate = [container] { return container && container->read(consentedStartFlag); };
      auto *tracker = new AnalyticsTracker(*queue, *uploader, *sessions, environment.clientVersion, std::move(source),
                                           std::move(gate), *clock);
      return core_providers_detail::retiringWhenIdle(tracker, queue, uploader, sessions, config);
    }};

const ValueProvider<std::shared_ptr<ServerSyncSteps>> serverSyncStepsProvider{
    "serverSyncStepsProvider", [](ProviderRef &ref) {
      auto sessions = ref.watch(sessionStoreProvider);
      auto devices = ref.watch(deviceApiProvider);
      const AppConfig environment = ref.watch(appEnvironmentProvider);
      // The device API brings the client with it through its own deleter, so the client need not
      // be listed.
      return holding(new ServerSyncSteps(*sessions, *devices, environment.clientVersion), sessions, devices);
    }};

}  // namespace ovra
