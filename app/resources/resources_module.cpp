/*
 * Plugs the resources feature into the app: it fills the hook table with page builders,
 * user-scoped providers, the vault's warm-up and locking, and the clipboard and link-panel
 * entries. Nothing is shown at install time; the stored callbacks run later with the container
 * they are given. Callbacks that may outlive that container, or a page, hold it through a QPointer
 * and check it before use. The vault part wraps a reset hook that may already be set, so the order
 * of installation matters.
 */
#include "app/resources/resources_module.h"

#include "app/account/domain/account_ports.h"
#include "app/account/domain/auth/account_providers.h"
#include "app/core/analytics/analytics_tracker.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/domain/store/resource_task_resources.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/add_resource_page.h"
#include "app/resources/ui/clipboard/clipboard_link_watcher.h"
#include "app/resources/ui/clipboard/link_input_panel.h"
#include "app/resources/ui/cloud_page.h"
#include "app/resources/ui/resource_folder_page.h"
#include "app/resources/ui/resource_routes.h"
#include "app/resources/ui/vault_page.h"
#include "app/resources/ui/vault_password_page.h"
#include "app/resources/ui/vault_unlock_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/router/app_router.h"

#include <QPointer>

namespace ovra {

namespace {

AddResourceActions addResourceActions(ServiceContainer &container) {
  // The sheet's actions serve the page as well: same import, events and list invalidation.
  ResourceFilesSheetActions sheet = resourceFilesSheetActions(container, {});
  // The action may be called after the container is gone; the guarded pointer then reads as null
  // and the navigation is skipped.
  QPointer<ServiceContainer> scope(&container);
  AddResourceActions actions;
  actions.importMagnet = sheet.importMagnet;
  actions.track = sheet.track;
  actions.invalidateCloudList = sheet.invalidateCloudList;
  actions.replacePage = [scope](QString location) {
    if (scope) replaceWithRoute(*scope->read(appRouterProvider), location);
  };
  return actions;
}

// The page serves only as a sign that the user is still there: if it is destroyed while the
// password lookup runs, no route is pushed.
QCoro::Task<void> openPasswordEntry(QPointer<QWidget> page, QPointer<ServiceContainer> scope) {
  if (!scope) co_return;
  // Held as a shared pointer in the coroutine's frame, so the service survives the await even if
  // the container doesn't.
  const std::shared_ptr<VaultPasswordService> passwords = scope->read(vaultPasswordServiceProvider);
  const bool set = co_await passwords->hasPassword();
  // Both pointers are tested again because either object may have been destroyed during the await.
  if (!page || !scope) co_return;
  scope->read(appRouterProvider)->pushPage(set ? QStringLiteral("/vault/password") : QStringLiteral("/vault/unlock"));
}

QWidget *buildLinkPanel(ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  // The hooks are needed to construct the panel, yet two callbacks need the panel. They share this
  // empty slot, which is filled right after construction; until then, and again after the panel is
  // destroyed, they do nothing.
  auto holder = std::make_shared<QPointer<LinkInputPanel>>();
  LinkInputPanel::Hooks hooks;
  hooks.detectedLinks = [scope]() { return scope ? scope->read(clipboardLinksProvider) : QStringList{}; };
  hooks.clearDetectedLinks = [scope] {
    if (scope) scope->setState(clipboardLinksProvider, QStringList{});
  };
  // The home page's callback: the parse-result sheet of the link over this page.
  hooks.onLink = [holder](QString link) {
    if (*holder) spawnGuarded(showAppSheet(holder->data(), link), QStringLiteral("link panel sheet"));
  };
  auto *panel = new LinkInputPanel(std::move(hooks));
  *holder = panel;
  // The subscription is shared so that the destroyed handler can own it and end it. Without that
  // handler nothing would tie the listener to the panel's life, as the provider's container can
  // outlive the panel.
  auto subscription =
      std::make_shared<ProviderSubscription>(container.listen(clipboardLinksProvider, [holder](const QStringList &) {
        if (*holder) (*holder)->refresh();
      }));
  QObject::connect(panel, &QObject::destroyed, [subscription]() mutable { subscription->reset(); });
  return panel;
}

void lockVaultSession(ServiceContainer &container) {
  // Reading the provider may throw while it builds its dependencies. Swallowing that here lets the
  // sign-in or reset that called this go on.
  try {
    container.read(vaultSessionProvider)->lockForSessionChange();
  } catch (...) {
    // A container without its configuration has no session to lock.
  }
}

}  // namespace

void installResourceStoreHooks(FeatureHooks &hooks) {
  hooks.setUserScoped(UserScopedSlot::cloudResources, cloudResourcesProvider);
  // The factory is given to the downloads side as a callback, so the repository is looked up when
  // the factory runs and not during installation.
  installTaskResources([](ProviderRef &ref) -> std::shared_ptr<TaskResources> {
    return std::make_shared<RepositoryTaskResources>(ref.watch(resourceRepositoryProvider));
  });
}

void installResourceHooks(FeatureHooks &hooks) {
  installResourceStoreHooks(hooks);
  hooks.setUserScoped(UserScopedSlot::capacitySummary, capacitySummaryProvider);
}

void installVaultHooks(FeatureHooks &hooks) {
  hooks.setUserScoped(UserScopedSlot::vaultResources, vaultResourcesProvider);
  // Failure to build the service ends the warm-up quietly. The coroutine gets the service as a
  // parameter and not as a capture: parameters are copied into its frame, whereas the captures of
  // a temporary lambda would be gone once the statement ends.
  hooks.warmUpVault = [](ServiceContainer &container) {
    std::shared_ptr<VaultPasswordService> service;
    try {
      service = container.read(vaultPasswordServiceProvider);
    } catch (...) {
      return;
    }
    // The service is held by the task until it ends.
    spawnGuarded(
        [](std::shared_ptr<VaultPasswordService> held) -> QCoro::Task<void> { co_await held->warmUp(); }(service),
        QStringLiteral("vault warm-up"));
  };
  // A sign-in locks through the account's own hook; sign-out and deactivation reset the user-scoped
  // state, which locks first.
  accountSignInHooks().lockVaultSession = lockVaultSession;
  // Keeps the reset that was set before and calls it after locking. A later plain assignment to
  // the same hook would drop the lock, so anything that replaces it has to come before this call
  // or wrap it in the same way.
  auto reset = hooks.resetUserScopedState;
  hooks.resetUserScopedState = [reset](ServiceContainer &container) {
    lockVaultSession(container);
    if (reset) reset(container);
  };
}

void installResources(FeatureHooks &hooks) {
  // Stores the provider's address, not a copy, so the port refers to the one global provider.
  accountPorts().capacitySummary = &capacitySummaryProvider;
  installResourceHooks(hooks);
  installVaultHooks(hooks);

  hooks.setPage(RouteId::cloud, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new CloudPage(container);
  });
  hooks.setPage(RouteId::cloudAdd, [](const RouteMatch &match, AppRouter &, ServiceContainer &container) -> QWidget * {
    // The arguments are read out of the match here and passed on as values, so the page doesn't
    // need the match afterwards.
    const AddResourceArgs args = AddResourceArgs::from(match);
    return new AddResourcePage(args.link, args.parseOnOpen, addResourceActions(container));
  });
  hooks.setPage(RouteId::cloudResource,
                [](const RouteMatch &match, AppRouter &, ServiceContainer &container) -> QWidget * {
                  return new ResourceFolderPage(container, ResourceRouteArgs::from(match).resourceId);
                });
  hooks.setPage(RouteId::vault, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    QPointer<ServiceContainer> scope(&container);
    // The gate gets a builder in place of a finished page, so the vault page comes into being only
    // when that builder is called. It returns null if the container has gone by then.
    return new VaultGate(container, [scope]() -> QWidget * { return scope ? new VaultPage(*scope) : nullptr; });
  });
  hooks.setPage(
      RouteId::vaultResource, [](const RouteMatch &match, AppRouter &, ServiceContainer &container) -> QWidget * {
        QPointer<ServiceContainer> scope(&container);
        // The id is copied out because the builder can run after this callback has returned, when
        // the match reference may no longer be valid.
        const QString id = ResourceRouteArgs::from(match).resourceId;
        return new VaultGate(
            container, [scope, id]() -> QWidget * { return scope ? new VaultResourcePage(*scope, id) : nullptr; });
      });
  hooks.setPage(RouteId::vaultUnlock, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new VaultUnlockPage(container);
  });
  hooks.setPage(RouteId::vaultPassword, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new VaultPasswordSettingsPage(container);
  });

  // The raw page and container are wrapped before the coroutine is created, so its frame holds
  // only pointers that turn null when the objects are destroyed.
  hooks.openVaultPasswordEntry = [](QWidget *page, ServiceContainer &container) {
    spawnGuarded(openPasswordEntry(QPointer<QWidget>(page), QPointer<ServiceContainer>(&container)),
                 QStringLiteral("vault password entry"));
  };
  hooks.attachClipboardWatcher = [](QWidget *root, ServiceContainer &container) {
    new ClipboardLinkWatcher(container, root);
  };
  hooks.homeLinkPanel = [](ServiceContainer &container) -> QWidget * { return buildLinkPanel(container); };
}

}  // namespace ovra
