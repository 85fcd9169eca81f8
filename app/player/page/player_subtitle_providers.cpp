/*
 * Creates the subtitle service, the track book and the two AI subtitle controllers through
 * providers, and fills the player's subtitle hooks with functions that use them. Installing only
 * stores these functions; the services are read when a hook is called. Both the detector and each
 * page's binding take the book from the same provider, so tracks remembered by detection can be
 * resolved on the page's side. The account, settings and membership services reach the binding as
 * small asynchronous functions.
 */
#include "app/player/page/player_subtitle_providers.h"

#include "app/account/rights/rights_providers.h"
#include "app/core/net/session_store.h"
#include "app/core/storage_service.h"
#include "app/downloads/downloads_providers.h"
#include "app/downloads/local_file_repository.h"
#include "app/player/page/player_page.h"
#include "app/player/page/player_providers.h"
#include "app/player/page/player_subtitle_binding.h"
#include "app/player/page/subtitle_resource_files.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/container/service_container.h"
#include "app/shell/router/app_router.h"
#include "app/shell/settings/settings_repository.h"
#include "app/shell/container/feature_hooks.h"
#include "app/subtitles_ai/subtitle_ai_providers.h"

#include <QPointer>

namespace ovra {

namespace {

// The returned function holds the service, not a snapshot, so each call gets the configuration
// that is current at that moment.
std::function<RemoteConfig()> configReader(const std::shared_ptr<ConfigService> &config) {
  return [config] { return config->current(); };
}

QDir subtitleMtFolder(const std::shared_ptr<StorageService> &storage) {
  // Before the storage root exists the cache has no folder; its reads then miss and its writes log.
  try {
    return storage->subtitleMtDir();
  } catch (...) {
    return QDir();
  }
}

}  // namespace

const ValueProvider<std::shared_ptr<SubtitleService>> subtitleServiceProvider{
    "subtitleServiceProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      std::vector<std::shared_ptr<SubtitleProvider>> providers{
          std::make_shared<SubtitleEmbeddedProvider>(std::make_shared<NoEmbeddedSubtitleProbe>()),
          std::make_shared<SubtitleLocalProvider>()};
      auto resources = ref.watch(resourceRepositoryProvider);
      auto localFiles = ref.watch(localFileRepositoryProvider);
      std::shared_ptr<SubtitleResourceFiles> resourceFiles;
      // Resource files need both repositories. If either one is null, the service is built with a
      // null adapter.
      if (resources && localFiles) {
        // The adapter holds the repositories by reference: the deleter keeps them alive as long as it.
        resourceFiles = std::shared_ptr<SubtitleResourceFiles>(
            new RepositorySubtitleResourceFiles(*resources, *localFiles),
            [resources, localFiles](SubtitleResourceFiles *adapter) { delete adapter; });
      }
      return std::make_shared<SubtitleService>(std::move(providers), configReader(config), resourceFiles);
    }};

// The book has no dependencies, so this provider watches nothing and no change elsewhere makes it
// build a new, empty book.
const ValueProvider<std::shared_ptr<SubtitleTrackBook>> subtitleTrackBookProvider{
    "subtitleTrackBookProvider", [](ProviderRef &) { return std::make_shared<SubtitleTrackBook>(); }};

const ValueProvider<std::shared_ptr<SubtitleAsrController>> subtitleAsrControllerProvider{
    "subtitleAsrControllerProvider", [](ProviderRef &ref) {
      return std::shared_ptr<SubtitleAsrController>(new SubtitleAsrController(subtitleAsrServices(ref)),
                                                    [](SubtitleAsrController *c) {
        // Runs when the last reference goes. The controller is disposed at once, while it is still
        // a whole object, but its memory is freed from the event loop, because the last reference
        // may be dropped from inside one of its own slots.
        c->dispose();
        c->deleteLater();
      });
    }};

const ValueProvider<std::shared_ptr<SubtitleMtController>> subtitleMtControllerProvider{
    "subtitleMtControllerProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      auto storage = ref.watch(storageServiceProvider);
      // Unlike the configuration, which is read through a function, the folder is looked up once
      // here and passed by value.
      auto *controller = new SubtitleMtController(subtitleMtFolder(storage), std::make_shared<NoEmbeddedSubtitleExtractor>(),
                                                  configReader(config), subtitleMtServices(ref));
      return std::shared_ptr<SubtitleMtController>(controller, [](SubtitleMtController *c) {
        // Same release order as for the other controller: dispose first, then delete from the
        // event loop.
        c->dispose();
        c->deleteLater();
      });
    }};

void installPlayerSubtitles() {
  // After the start-up sync and after a login: the refunds of both AI subtitle controllers.
  featureHooks().resumePendingSubtitleRefunds = [](ServiceContainer &container) {
    // The store and both controllers are read when the hook runs, so installing it creates none of
    // them.
    return resumePendingSubtitleRefunds(container.read(sessionStoreProvider), container.read(subtitleMtControllerProvider),
                                        container.read(subtitleAsrControllerProvider));
  };
  PlayerSubtitleHooks &hooks = playerSubtitleHooks();
  hooks.detector = [](ProviderRef &ref) -> std::shared_ptr<PlayerSubtitleDetector> {
    // The detector shares ownership of the service and the book, so it can finish a detection on
    // its own references.
    return std::make_shared<SubtitleCatalogDetector>(ref.watch(subtitleServiceProvider),
                                                     ref.watch(subtitleTrackBookProvider));
  };
  hooks.attach = [](PlayerPage &page, AppRouter &router, ServiceContainer &container) {
    // These reads happen once per attached page. The binding then owns the shared pointers and
    // functions collected here.
    PlayerSubtitleBinding::Services services;
    services.subtitles = container.read(subtitleServiceProvider);
    services.book = container.read(subtitleTrackBookProvider);
    services.asr = container.read(subtitleAsrControllerProvider);
    services.mt = container.read(subtitleMtControllerProvider);
    services.storage = container.read(storageServiceProvider);
    services.downloads = container.read(playerDownloadsPortProvider);
    // The router is not owned here and may be gone before the page's last callback. The guard
    // turns null in that case and the login request completes without doing anything.
    QPointer<AppRouter> routerGuard(&router);
    // The captures of a coroutine lambda live in the function object, not in the coroutine's
    // frame. The stored function must therefore outlive each task it has started; this holds for
    // the three readers below as well.
    services.pushLogin = [routerGuard]() -> QCoro::Task<> {
      if (routerGuard) {
        co_await routerGuard->push(QStringLiteral("/login"));
      }
    };
    auto session = container.read(sessionStoreProvider);
    services.readUserId = [session]() -> QCoro::Task<std::optional<QString>> {
      std::optional<QString> id = co_await session->currentUserId();
      co_return id;
    };
    auto settings = container.read(settingsRepositoryProvider);
    // Gives three answers: "true" and "false" map to a value, while a failed read, a missing key
    // or any other text such as "1" gives no value. The caller can thus tell a setting that was
    // never made from one that is switched off.
    services.readWifiOnlySetting = [settings]() -> QCoro::Task<std::optional<bool>> {
      const Result<db::SettingsMap> all = co_await settings->readAll();
      // The failure check comes first because the map may only be looked into after a successful
      // read.
      if (all.isFailure() || !all.value().contains(QStringLiteral("subtitle.mt.wifiOnly.v2"))) {
        co_return std::nullopt;
      }
      const QString value = all.value().value(QStringLiteral("subtitle.mt.wifiOnly.v2"));
      if (value == u"true") {
        co_return true;
      }
      if (value == u"false") {
        co_return false;
      }
      co_return std::nullopt;
    };
    auto membership = container.read(membershipServiceProvider);
    services.readIsVipMember = [membership]() -> QCoro::Task<bool> {
      const Result<Entitlements> rights = co_await membership->computeEntitlements();
      // A failed lookup counts as no membership. The short circuit also keeps value() from being
      // called on a failure.
      co_return !rights.isFailure() && rights.value().tier == MembershipTier::vip;
    };
    // The pointer is not kept here: the binding belongs to the page it is given.
    new PlayerSubtitleBinding(page, std::move(services));
  };
}

}  // namespace ovra
