/*
 * Wires up the update service for a container and offers two ways to its dialog. The start-up
 * prompt gets a decision, waits for the app's page to be visible, records the prompt and then
 * shows the dialog, swallowing failures. The manual check hands its caller a result with a
 * function that opens the dialog later. Both end in showUpdateDialog, which completes when the
 * dialog is finished.
 */
#include "app/messages/ui/update_providers.h"

#include "app/core/app_config.h"
#include "app/core/clock.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/messages/ui/update_dialog.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/router/app_router.h"

#include <QDir>
#include <QPointer>
#include "app/core/signal_wait.h"

namespace ovra {

const ValueProvider<std::shared_ptr<AppUpdateDownloader>> appUpdateDownloaderProvider{
    "appUpdateDownloaderProvider", [](ProviderRef &ref) {
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      return std::make_shared<AppUpdateDownloader>(*timers);
    }};

const ValueProvider<std::shared_ptr<AppUpdateInstaller>> appUpdateInstallerProvider{
    "appUpdateInstallerProvider",
    [](ProviderRef &ref) { return std::make_shared<AppUpdateInstaller>(ref.watch(appMessengerProvider)); }};

const ValueProvider<std::shared_ptr<AppUpdateService>> appUpdateServiceProvider{
    "appUpdateServiceProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      auto settings = ref.watch(settingsRepositoryProvider);
      auto storage = ref.watch(storageServiceProvider);
      const AppConfig environment = ref.watch(appEnvironmentProvider);
      AppUpdateService::Parts parts;
      // The service gets bare pointers to the config and settings; the deleter below holds their
      // owners, so they stay alive at least until dispose has run.
      parts.config = config.get();
      parts.downloader = ref.watch(appUpdateDownloaderProvider);
      parts.installer = ref.watch(appUpdateInstallerProvider);
      parts.settings = settings.get();
      // The folder is worked out when it is asked for, and the captured storage keeps its root
      // available until then.
      parts.updatesFolder = [storage] { return storage->root().filePath(QStringLiteral("updates")); };
      parts.inAppUpdateSupported = false;
      parts.clock = ref.watch(appClockProvider);
      const QString version = environment.clientVersion;
      parts.readVersion = [version] { return readInstalledVersion(version); };
      auto *service = new AppUpdateService(std::move(parts));
      return std::shared_ptr<AppUpdateService>(service, [config, settings, storage](AppUpdateService *s) {
        // dispose comes first, while the dependencies are certain to be there. deleteLater lets
        // the last reference go even while a signal of the service is being delivered.
        s->dispose();
        s->deleteLater();
      });
    }};

QCoro::Task<void> showUpdateDialog(QWidget *context, std::shared_ptr<AppUpdateService> service,
                                   AppUpdateDecision decision) {
  // Must come before the dialog is built, because its constructor copies the service's progress.
  service->resetProgressIfIdle();
  // Read before decision is moved into the dialog.
  const bool forced = decision.status == AppUpdateStatus::forced;
  QPointer<UpdateDialog> dialog =
      new UpdateDialog(service, std::move(decision), forced, context ? context->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  // open returns at once, so the wait for the end happens here. The dialog deletes itself on
  // closing, hence the QPointer.
  co_await nextSignal(dialog.data(), &QDialog::finished);
}

namespace {

QCoro::Task<void> promptWith(QPointer<ServiceContainer> scope, std::shared_ptr<AppUpdateService> service) {
  QCoro::Task<AppUpdateDecision> deciding = service->decide();
  const AppUpdateDecision decision = co_await std::move(deciding);
  // Other statuses have nothing to prompt for.
  if (decision.status != AppUpdateStatus::optional && decision.status != AppUpdateStatus::forced) co_return;
  QCoro::Task<bool> asking = service->shouldPrompt(decision);
  const bool due = co_await std::move(asking);
  if (!due || !scope) co_return;
  TimerSource *timers = scope->read(appTimerSourceProvider);
  QPointer<QWidget> page;
  // Twenty waits of 250 ms give the page about 5 seconds to appear. The router is read again on
  // each try, and the loop ends early if the container goes during a wait.
  for (int attempt = 0; attempt < 20 && scope; ++attempt) {
    std::shared_ptr<AppRouter> router = scope->read(appRouterProvider);
    if (router && router->view() && router->view()->isVisible()) {
      page = router->view();
      break;
    }
    co_await sleepFor(*timers, std::chrono::milliseconds(250));
  }
  // No page in time means no prompt, and it is not recorded either, so it does not count as shown.
  if (!scope || !page) co_return;
  // Recorded before showing, since showUpdateDialog returns only after closing and the app may be
  // quit with the dialog open.
  QCoro::Task<void> remembering = service->rememberPrompt(decision);
  co_await std::move(remembering);
  // The page may have gone while the prompt was being recorded.
  if (!page) co_return;
  QCoro::Task<void> showing = showUpdateDialog(page, service, decision);
  co_await std::move(showing);
}

}  // namespace

QCoro::Task<void> promptUpdateIfDue(ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  try {
    std::shared_ptr<AppUpdateService> service = container.read(appUpdateServiceProvider);
    QCoro::Task<void> prompting = promptWith(scope, service);
    co_await std::move(prompting);
  } catch (...) {
    // Silently: a prompt that cannot be shown is simply not shown.
  }
}

// Unlike promptUpdateIfDue this catches nothing, so a failed check reaches the caller.
QCoro::Task<AppUpdateCheckResult> checkUpdateManually(ServiceContainer &container) {
  std::shared_ptr<AppUpdateService> service = container.read(appUpdateServiceProvider);
  QCoro::Task<AppUpdateCheckResult> checking = service->checkManually();
  AppUpdateCheckResult result = co_await std::move(checking);
  if (result.status == AppUpdateCheckStatus::hasUpdate) {
    QCoro::Task<AppUpdateDecision> deciding = service->decide();
    const AppUpdateDecision decision = co_await std::move(deciding);
    // Service and decision are captured by value, so the caller can open the dialog long after
    // this coroutine has ended.
    result.showDialog = [service, decision](QWidget *page) { return showUpdateDialog(page, service, decision); };
  }
  co_return result;
}

}  // namespace ovra
