#pragma once

#include "app/core/container/providers.h"
#include "app/messages/domain/app_update_downloader.h"
#include "app/messages/domain/app_update_installer.h"
#include "app/messages/domain/app_update_service.h"

#include <memory>

class QWidget;

namespace ovra {

extern const ValueProvider<std::shared_ptr<AppUpdateDownloader>> appUpdateDownloaderProvider;
extern const ValueProvider<std::shared_ptr<AppUpdateInstaller>> appUpdateInstallerProvider;
// Built once per container with in-app update switched off: this desktop build has no installer to hand a
// package to. When the container goes, a running download is cancelled and no progress is announced.
extern const ValueProvider<std::shared_ptr<AppUpdateService>> appUpdateServiceProvider;

// Opens the update dialog over the page's window (forced: it cannot be dismissed) and completes when it
// closes. The progress goes back to idle first unless a run is busy.
QCoro::Task<void> showUpdateDialog(QWidget *context, std::shared_ptr<AppUpdateService> service,
                                   AppUpdateDecision decision);

// After the start-up sync: prompts a forced update at every start and an optional one once per build and
// local day, once the app's page is there (up to 20 tries 250 ms apart). Never fails.
QCoro::Task<void> promptUpdateIfDue(ServiceContainer &container);

// The about section's check, with the dialog to open when an update was found.
QCoro::Task<AppUpdateCheckResult> checkUpdateManually(ServiceContainer &container);

}  // namespace ovra
