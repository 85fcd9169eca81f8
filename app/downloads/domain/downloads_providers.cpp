/*
 * Wires the downloads services into the container, so that reading one provider builds whatever it
 * watches. Services with a running life are started or connected inside their provider and stopped
 * by its dispose callback. Stream providers bridge Qt signals into a sink: they connect first,
 * then push the present value. Task streams go through followWatch, which creates a database query
 * asynchronously and ties it to the provider's life. The resource store's adapter comes in from
 * outside through installTaskResources, which has to run before anything reads the task resources.
 */
#include "app/downloads/domain/downloads_providers.h"

#include "app/core/spawn_guarded.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/downloads/domain/settings/device_channel.h"

#include <QPointer>

namespace ovra {

namespace {

// Creates the watched query and forwards its values. A coroutine function, not a capturing lambda: the
// work outlives the call that starts it, and its parameters live in its own frame.
template <class T, class MakeWatch>
QCoro::Task<void> forwardWatch(QPointer<QObject> guard, StreamSink<T> sink, MakeWatch makeWatch) {
  // The guard's object is passed as the query's parent. Creation is asynchronous, so the provider
  // may be disposed before the await below returns.
  auto making = makeWatch(guard.data());
  db::WatchedQuery<T> *watch = co_await std::move(making);
  // The owner went away during the await, so there is nothing left to forward to. The query is
  // deleted here and never connected.
  if (!guard) {
    delete watch;
    co_return;
  }
  // The owner is the context object, so destroying it ends the forwarding as well.
  QObject::connect(watch, &db::QueryWatch::changed, guard.data(), [watch, sink] { sink.add(watch->current()); });
  // A query that already holds a value has no reason to signal it again, so it is pushed by hand.
  // Without a value yet, the first one arrives through the signal.
  if (watch->hasValue()) sink.add(watch->current());
}

// Follows a watched query of the task store for a stream provider: the query is created once the current
// user is known and lives until the provider is disposed.
template <class T, class MakeWatch>
void followWatch(ProviderRef &ref, StreamSink<T> sink, MakeWatch makeWatch) {
  // This plain QObject stands for the provider's lifetime: the dispose callback holds the only
  // lasting strong reference, and the coroutine sees it through a QPointer that turns null when it
  // is destroyed.
  auto owner = std::make_shared<QObject>();
  QPointer<QObject> guard(owner.get());
  // The lambda is mutable because it resets its own captured copy. That destroys the object at
  // disposal and does not wait for the callback itself to be freed.
  ref.onDispose([owner]() mutable { owner.reset(); });
  forwardWatch<T>(guard, std::move(sink), std::move(makeWatch));
}

}  // namespace

const ValueProvider<std::shared_ptr<TorrentBridge>> torrentBridgeProvider{
    "torrentBridgeProvider",
    [](ProviderRef &ref) { return std::make_shared<TorrentBridge>(ref.watch(appMessengerProvider)); }};

const ValueProvider<std::shared_ptr<TorrentEngine>> torrentEngineProvider{
    "torrentEngineProvider",
    [](ProviderRef &ref) { return std::make_shared<TorrentEngine>(ref.watch(torrentBridgeProvider)); }};

const ValueProvider<std::shared_ptr<TaskRepository>> taskRepositoryProvider{
    "taskRepositoryProvider", [](ProviderRef &ref) {
      std::shared_ptr<SessionStore> session = ref.watch(sessionStoreProvider);
      // The id is asked for on each call and not stored here, so the repository learns who is
      // signed in at that moment. The captured pointer keeps the session store alive for as long
      // as the getter exists.
      CurrentUserGetter user = [session]() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> id = co_await session->currentUserId();
        co_return id;
      };
      return std::make_shared<TaskRepository>(ref.watch(appDatabaseProvider), user, *ref.watch(appClockProvider));
    }};

const ValueProvider<std::shared_ptr<LocalFileRepository>> localFileRepositoryProvider{
    "localFileRepositoryProvider", [](ProviderRef &ref) {
      return std::make_shared<LocalFileRepository>(ref.watch(appDatabaseProvider), *ref.watch(appClockProvider));
    }};

namespace {

// A function-local static is created on first use, so installing a builder does not depend on the
// initialization order of globals in different source files.
TaskResourcesBuilder &taskResourcesBuilder() {
  static TaskResourcesBuilder build;
  return build;
}

}  // namespace

// Replaces any earlier builder. Resources that are already built are not touched; only the next
// build of the provider uses the new one.
void installTaskResources(TaskResourcesBuilder build) { taskResourcesBuilder() = std::move(build); }

const ValueProvider<std::shared_ptr<TaskResources>> taskResourcesProvider{
    "taskResourcesProvider", [](ProviderRef &ref) -> std::shared_ptr<TaskResources> {
      const TaskResourcesBuilder &build = taskResourcesBuilder();
      // Calling an empty std::function would throw bad_function_call; this error names the missing
      // installation instead.
      if (!build) throw MissingOverrideError(QStringLiteral("the resource store has not installed its task adapter"));
      return build(ref);
    }};

const ValueProvider<std::shared_ptr<TaskService>> taskServiceProvider{
    "taskServiceProvider", [](ProviderRef &ref) {
      TaskService::Collaborators c;
      c.tasks = ref.watch(taskRepositoryProvider);
      c.localFiles = ref.watch(localFileRepositoryProvider);
      c.resources = ref.watch(taskResourcesProvider);
      c.engine = ref.watch(torrentEngineProvider);
      c.storage = ref.watch(storageServiceProvider);
      c.clock = ref.watch(appClockProvider);
      std::shared_ptr<AnalyticsTracker> tracker = ref.watch(analyticsTrackerProvider);
      c.track = [tracker](const QString &name, const JsonMap &properties) {
        // The tracker may be null, in which case events are dropped without a word and the task
        // service need not check.
        if (tracker) tracker->track(name, properties);
      };
      // The growth report of a completed download is wired here once growth exists; until then a
      // completion reports nothing.
      c.downloadReport = {};
      auto service = std::make_shared<TaskService>(c);
      // The creation log states the concurrency the user is entitled to.
      service->setMembership(ref.watch(membershipServiceProvider));
      return service;
    }};

// The board stores a reference to the clock and no shared pointer, so the clock has to outlive the
// board.
const ValueProvider<std::shared_ptr<SwarmStatusBoard>> swarmStatusProvider{
    "swarmStatusProvider",
    [](ProviderRef &ref) { return std::make_shared<SwarmStatusBoard>(*ref.watch(appClockProvider)); }};

const ValueProvider<std::shared_ptr<TaskEngineSync>> taskEngineSyncProvider{
    "taskEngineSyncProvider", [](ProviderRef &ref) {
      auto sync = std::make_shared<TaskEngineSync>(ref.watch(taskServiceProvider), ref.watch(torrentEngineProvider),
                                                   ref.watch(swarmStatusProvider));
      // Listening begins during the build, so the first read of this provider is what starts
      // engine events flowing to the task service.
      sync->start();
      ref.onDispose([sync] { sync->dispose(); });
      return sync;
    }};

const ValueProvider<std::shared_ptr<SettingsService>> settingsServiceProvider{
    "settingsServiceProvider", [](ProviderRef &ref) {
      std::shared_ptr<ConfigService> config = ref.watch(configServiceProvider);
      // The service gets a getter and not a snapshot, so each call sees the configuration current
      // at that time.
      auto service = std::make_shared<SettingsService>(ref.watch(settingsRepositoryProvider),
                                                       [config] { return config->current(); });
      // The service is also the context object, so the raw pointer cannot be used after its
      // destruction. Capturing the shared pointer would let the connection, which lasts as long as
      // the config service, keep the settings service alive.
      QObject::connect(config.get(), &ConfigService::snapshotAccepted, service.get(),
                       [raw = service.get()] { raw->onConfigChanged(); });
      ref.onDispose([service] { service->dispose(); });
      return service;
    }};

const StreamProvider<UserSettings> userSettingsProvider{
    "userSettingsProvider", [](ProviderRef &ref, StreamSink<UserSettings> sink) {
      std::shared_ptr<SettingsService> service = ref.watch(settingsServiceProvider);
      auto connection = QObject::connect(service.get(), &SettingsService::changed,
                                         [sink](const UserSettings &settings) { sink.add(settings); });
      // The settings service can outlive this stream, and the connection has no context object to
      // end it, so it is cut by hand.
      ref.onDispose([connection] { QObject::disconnect(connection); });
      // Gives a new listener the current settings straight away; otherwise it would wait for the
      // next change.
      sink.add(service->current());
    }};

const ValueProvider<bool> mobileDeviceFeaturesProvider{"mobileDeviceFeaturesProvider",
                                                       [](ProviderRef &) { return mobileDeviceFeatures(); }};

const ValueProvider<std::shared_ptr<DeviceStateService>> deviceStateProvider{
    "deviceStateProvider", [](ProviderRef &ref) -> std::shared_ptr<DeviceStateService> {
      // Where the platform reports no device facts, no device channel is ever called.
      if (!ref.watch(mobileDeviceFeaturesProvider)) return std::make_shared<UnsupportedDeviceStateService>();
      auto service = std::make_shared<ChannelDeviceStateService>(ref.watch(appMessengerProvider));
      // A provider cannot await, so the start runs on its own and the service is returned
      // immediately. Readers may therefore see its state from before the start has finished.
      spawnGuarded(service->start(), QStringLiteral("device state"));
      ref.onDispose([service] { service->dispose(); });
      return service;
    }};

const ValueProvider<std::shared_ptr<BackgroundRunSettings>> backgroundRunSettingsProvider{
    "backgroundRunSettingsProvider",
    [](ProviderRef &ref) { return std::make_shared<BackgroundRunSettings>(ref.watch(appMessengerProvider)); }};

const ValueProvider<std::shared_ptr<DownloadScheduler>> downloadSchedulerProvider{
    "downloadSchedulerProvider", [](ProviderRef &ref) {
      DownloadScheduler::Collaborators c;
      c.tasks = ref.watch(taskRepositoryProvider);
      c.service = ref.watch(taskServiceProvider);
      c.settings = ref.watch(settingsServiceProvider);
      c.membership = ref.watch(membershipServiceProvider);
      c.deviceState = ref.watch(deviceStateProvider);
      c.engine = ref.watch(torrentEngineProvider);
      c.clock = ref.watch(appClockProvider);
      c.timers = ref.watch(appTimerSourceProvider);
      auto scheduler = std::make_shared<DownloadScheduler>(c);
      // The scheduler runs from its first read on. Its state stream below watches this provider,
      // so listening to that stream starts scheduling too.
      scheduler->start();
      ref.onDispose([scheduler] { scheduler->dispose(); });
      return scheduler;
    }};

const StreamProvider<DownloadSchedulerState> downloadSchedulerStateProvider{
    "downloadSchedulerStateProvider", [](ProviderRef &ref, StreamSink<DownloadSchedulerState> sink) {
      std::shared_ptr<DownloadScheduler> scheduler = ref.watch(downloadSchedulerProvider);
      auto connection = QObject::connect(scheduler.get(), &DownloadScheduler::stateChanged,
                                         [sink](const DownloadSchedulerState &state) { sink.add(state); });
      ref.onDispose([connection] { QObject::disconnect(connection); });
      sink.add(scheduler->state());
    }};

const StreamProvider<std::vector<Task>> taskListProvider{
    "taskListProvider", [](ProviderRef &ref, StreamSink<std::vector<Task>> sink) {
      std::shared_ptr<TaskRepository> tasks = ref.watch(taskRepositoryProvider);
      followWatch<std::vector<Task>>(
          ref, sink, [tasks](QObject *parent) { return tasks->watchByStatuses(listedTaskStatuses(), parent); });
    }};

const StreamProvider<qint64> activeTaskCountProvider{
    "activeTaskCountProvider", [](ProviderRef &ref, StreamSink<qint64> sink) {
      std::shared_ptr<TaskRepository> tasks = ref.watch(taskRepositoryProvider);
      std::vector<TaskStatus> active = listedTaskStatuses();
      // Removes the two finished states from a copy of the listed statuses. If the list held five
      // statuses including both, three would be counted.
      std::erase_if(active, [](TaskStatus s) { return s == TaskStatus::completed || s == TaskStatus::failed; });
      followWatch<qint64>(ref, sink,
                          [tasks, active](QObject *parent) { return tasks->watchCountByStatuses(active, parent); });
    }};

const StreamProvider<std::vector<TaskListEntry>> taskListEntriesProvider{
    "taskListEntriesProvider", [](ProviderRef &ref, StreamSink<std::vector<TaskListEntry>> sink) {
      std::shared_ptr<TaskRepository> tasks = ref.watch(taskRepositoryProvider);
      followWatch<std::vector<TaskListEntry>>(ref, sink,
                                              [tasks](QObject *parent) { return tasks->watchListEntries(parent); });
    }};

// Each value carries the user it was made for, which TaskListAccount compares with the account
// signing in.
const StreamProvider<TaskListChanges> taskListChangesProvider{
    "taskListChangesProvider", [](ProviderRef &ref, StreamSink<TaskListChanges> sink) {
      std::shared_ptr<TaskRepository> tasks = ref.watch(taskRepositoryProvider);
      followWatch<TaskListChanges>(ref, sink, [tasks](QObject *parent) { return tasks->watchListChanges(parent); });
    }};

const ValueProvider<std::shared_ptr<PeerDiscoverySettings>> peerSettingsProvider{
    "peerSettingsProvider", [](ProviderRef &ref) {
      std::shared_ptr<ConfigService> config = ref.watch(configServiceProvider);
      auto settings = std::make_shared<PeerDiscoverySettings>(ref.watch(torrentEngineProvider),
                                                              [config] { return config->current(); });
      QObject::connect(config.get(), &ConfigService::snapshotAccepted, settings.get(),
                       [raw = settings.get()] { raw->apply(); });
      // The signal reports only snapshots accepted from now on, so the present configuration has
      // to be applied once here.
      settings->apply();
      return settings;
    }};

// Restarts the change stream only when it belongs to another account. Say the list was left over
// from A: a new page calling with B finds A in the value and invalidates. A second call with B
// does nothing, and a later call with C invalidates on the remembered id alone.
void TaskListAccount::signedIn(ServiceContainer &container, const QString &userId) {
  if (listUser_) {
    if (*listUser_ != userId) container.invalidate(taskListChangesProvider);
  } else {
    // A first call has no remembered account, so the list itself is asked. If it has no value yet,
    // it is left to finish loading.
    const AsyncValue<TaskListChanges> listed = container.read(taskListChangesProvider);
    if (listed.hasValue() && listed.value().userId.value_or(QString()) != userId) {
      container.invalidate(taskListChangesProvider);
    }
  }
  // Stored on every path, so later calls compare ids and no longer read the stream.
  listUser_ = userId;
}

}  // namespace ovra
