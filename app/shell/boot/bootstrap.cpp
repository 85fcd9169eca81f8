#include "app/shell/boot/bootstrap.h"

#include "app/core/analytics/error_reporter.h"
#include "app/core/file_log_sink.h"
#include "app/data/core_providers.h"
#include "app/shell/consent/consented_startup.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/app_icon.h"

namespace ovra {

namespace bootstrap_detail {

// The cached remote configuration becomes current before the first screen reads it; the service logs
// "config ready" itself. Without it the app runs on the built-in configuration.
QCoro::Task<void> loadCachedRemoteConfig(ServiceContainer &container) {
  std::shared_ptr<ConfigService> service;
  try {
    service = container.read(configServiceProvider);
  } catch (...) {
    AppLogger(QStringLiteral("bootstrap"))
        .warning(QStringLiteral("config service unavailable"), {}, std::current_exception());
    co_return;
  }
  co_await service->loadCached();
}

}  // namespace bootstrap_detail

BootstrapSteps BootstrapSteps::standard() {
  BootstrapSteps steps;
  steps.loadCachedConfig = bootstrap_detail::loadCachedRemoteConfig;
  // The features' steps are looked up when they run, so the table filled at module start is the one used.
  steps.restoreSettings = [](ServiceContainer &c) { return featureHooks().restoreSettings(c); };
  steps.loadMembershipHint = [](ServiceContainer &c) { return featureHooks().loadMembershipHint(c); };
  steps.loadRewardLedger = [](ServiceContainer &c) { return featureHooks().loadRewardLedger(c); };
  steps.restoreAccelerationState = [](ServiceContainer &c) { return featureHooks().restoreAccelerationState(c); };
  steps.warmUpVault = [](ServiceContainer &c) { featureHooks().warmUpVault(c); };
  steps.ensureConsent = ensureConsentForBootstrap;
  steps.startConsentedServices = shell::Startup::startConsentedServices;
  return steps;
}

void precacheStartupIcons() {
  static constexpr AppIconRef icons[] = {AppIconRef::line("menu"), AppIconRef::line("user"),
                                         AppIconRef::brandIcon("magnet"), AppIconRef::brandIcon("crown"),
                                         AppIconRef::line("sparkles")};
  try {
    IconPictureCache::precache(icons, 400);
  } catch (...) {
    // Icons not decoded now are decoded on first use.
  }
}

QCoro::Task<std::shared_ptr<ServiceContainer>> Bootstrap::run(AppConfig config, BootstrapEnvironment environment) {
  const AppLogger logger(QStringLiteral("bootstrap"));

  auto storage = environment.storageRoot ? std::make_shared<StorageService>(environment.storageRoot)
                                         : std::make_shared<StorageService>();
  storage->initialize();

  // From here on the day's log file receives everything, the failures below included.
  auto fileSink = std::make_shared<FileLogSink>([storage] { return storage->logsDirectory().absolutePath(); });
  AppLogger::configure(config.logLevel, {fileSink});

  std::shared_ptr<db::AppDatabase> database;
  try {
    const QString folder = storage->databaseDirectory().absolutePath();
    // Two plain statements: g++ 12 mis-evaluates a conditional with co_await in both branches.
    if (environment.openDatabase)
      database = co_await environment.openDatabase(folder);
    else
      database = co_await db::AppDatabase::open(folder);
  } catch (...) {
    ErrorReporter::reportBootstrapFailure(std::current_exception(), captureStackTrace());
    throw;
  }

  std::vector<ProviderOverride> overrides{appEnvironmentProvider.overrideWith(config),
                                          storageServiceProvider.overrideWith(storage),
                                          appDatabaseProvider.overrideWith(database)};
  for (auto &extra : environment.overrides) overrides.push_back(std::move(extra));
  std::shared_ptr<ServiceContainer> container = createServiceContainer(std::move(overrides), environment.timers);

  auto &steps = environment.steps;
  co_await steps.loadCachedConfig(*container);
  co_await steps.restoreSettings(*container);
  co_await steps.loadMembershipHint(*container);
  co_await steps.loadRewardLedger(*container);
  co_await steps.restoreAccelerationState(*container);
  precacheStartupIcons();
  steps.warmUpVault(*container);

  // Awaited into a local first: g++ 12 loses the coroutine frame of an `if (co_await …)`.
  const bool consented = co_await steps.ensureConsent(*container);
  if (consented) {
    steps.startConsentedServices(*container);
  } else {
    logger.info(QStringLiteral("legal consent pending: device sync and analytics deferred"));
  }

  logger.info(QStringLiteral("bootstrap completed"), config.summary());
  co_return container;
}

}  // namespace ovra
