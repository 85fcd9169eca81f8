/*
 * Wires the AI subtitle feature into the app: it defines the providers for the subtitle service,
 * the track book and the two controllers, and fills the hooks the shell and the player call.
 * Installing only stores functions; the services are fetched from the container when a hook runs.
 * The player hook bundles those services with small coroutines for login, user id, Wi-Fi setting
 * and membership. Objects needed later are captured as shared pointers, except the router, which
 * is only watched.
 */
#include "app/subtitles_ai/subtitles_ai_module.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/core/container/service_container.h"
#include "app/core/net/session_store.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/files/local_file_repository.h"
#include "app/player/domain/player_providers.h"
#include "app/player/domain/subtitle_resource_files.h"
#include "app/player/player_module.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"
#include "app/subtitles_ai/domain/subtitle_ai_providers.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_state.h"

#include <QPointer>

namespace ovra {

namespace {

std::function<RemoteConfig()> configReader(const std::shared_ptr<ConfigService> &config) {
  // The lambda owns a share of the config service and asks it anew on each call, so a long-lived
  // controller sees later settings instead of a snapshot.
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
      // Stays null unless both repositories exist, and the service is then built without resource
      // files.
      std::shared_ptr<SubtitleResourceFiles> resourceFiles;
      if (resources && localFiles) {
        // The adapter holds the repositories by reference: the deleter keeps them alive as long as it.
        resourceFiles = std::shared_ptr<SubtitleResourceFiles>(
            new RepositorySubtitleResourceFiles(*resources, *localFiles),
            [resources, localFiles](SubtitleResourceFiles *adapter) { delete adapter; });
      }
      return std::make_shared<SubtitleService>(std::move(providers), configReader(config), resourceFiles);
    }};

const ValueProvider<std::shared_ptr<SubtitleTrackBook>> subtitleTrackBookProvider{
    "subtitleTrackBookProvider", [](ProviderRef &) { return std::make_shared<SubtitleTrackBook>(); }};

const ValueProvider<std::shared_ptr<SubtitleAsrController>> subtitleAsrControllerProvider{
    "subtitleAsrControllerProvider", [](ProviderRef &ref) {
      return std::shared_ptr<SubtitleAsrController>(new SubtitleAsrController(subtitleAsrServices(ref)),
                                                    [](SubtitleAsrController *c) {
                                                      // Dispose comes first so that no state is published
                                                      // from here on. deleteLater then leaves the
                                                      // destruction to the event loop, so the object is
                                                      // not destroyed in the middle of one of its own
                                                      // calls or signals when the last share is dropped.
                                                      c->dispose();
                                                      c->deleteLater();
                                                    });
    }};

const ValueProvider<std::shared_ptr<SubtitleMtController>> subtitleMtControllerProvider{
    "subtitleMtControllerProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      auto storage = ref.watch(storageServiceProvider);
      auto *controller =
          new SubtitleMtController(subtitleMtFolder(storage), std::make_shared<NoEmbeddedSubtitleExtractor>(),
                                   configReader(config), subtitleMtServices(ref));
      return std::shared_ptr<SubtitleMtController>(controller, [](SubtitleMtController *c) {
        // The same two steps as for the other controller: silence it first, then let the event
        // loop destroy it.
        c->dispose();
        c->deleteLater();
      });
    }};

// Must run before the hooks are called. It overwrites whatever these hooks held, so a second call
// just replaces them with equal functions.
void installSubtitlesAi(FeatureHooks &hooks) {
  // After the start-up sync and after a login: the refunds of both AI subtitle controllers.
  hooks.resumePendingSubtitleRefunds = [](ServiceContainer &container) {
    return resumePendingSubtitleRefunds(container.read(sessionStoreProvider),
                                        container.read(subtitleMtControllerProvider),
                                        container.read(subtitleAsrControllerProvider));
  };
  PlayerSubtitleHooks &playerHooks = playerSubtitleHooks();
  // The detector and the player services below take the service and the track book from the same
  // providers, so both work on the same book of tracks.
  playerHooks.detector = [](ProviderRef &ref) -> std::shared_ptr<PlayerSubtitleDetector> {
    return std::make_shared<SubtitleCatalogDetector>(ref.watch(subtitleServiceProvider),
                                                     ref.watch(subtitleTrackBookProvider));
  };
  playerHooks.services = [](AppRouter &router, ServiceContainer &container) {
    PlayerSubtitleServices services;
    services.subtitles = container.read(subtitleServiceProvider);
    services.book = container.read(subtitleTrackBookProvider);
    // The page's AI row keeps both controllers alive for as long as the page has it.
    auto asr = container.read(subtitleAsrControllerProvider);
    auto mt = container.read(subtitleMtControllerProvider);
    // The row gets plain pointers while the shares stay in this function, so services.ai has to be
    // kept for as long as the row it made.
    services.ai = [asr, mt](PlayerSubtitleAiPage &page) -> std::unique_ptr<PlayerSubtitleAi> {
      return std::make_unique<SubtitleAiRowState>(page, asr.get(), mt.get());
    };
    services.storage = container.read(storageServiceProvider);
    services.downloads = container.read(playerDownloadsPortProvider);
    // The page may ask for a login after the router is gone. The guard is then null and the task
    // ends without navigating.
    QPointer<AppRouter> routerGuard(&router);
    services.pushLogin = [routerGuard]() -> QCoro::Task<> {
      if (routerGuard) {
        co_await routerGuard->push(QStringLiteral("/login"));
      }
    };
    auto session = container.read(sessionStoreProvider);
    // The captured session belongs to the stored function, not to the coroutine. Code added after
    // the await may use it only while that function still exists.
    services.readUserId = [session]() -> QCoro::Task<std::optional<QString>> {
      std::optional<QString> id = co_await session->currentUserId();
      co_return id;
    };
    auto settings = container.read(settingsRepositoryProvider);
    // The answer has three values. A failed read, a missing key or a text other than exactly
    // "true" or "false", such as "1", gives no value, so the caller can tell "not set" from a real
    // choice.
    services.readWifiOnlySetting = [settings]() -> QCoro::Task<std::optional<bool>> {
      const Result<db::SettingsMap> all = co_await settings->readAll();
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
      // The failure test comes first, so the value is read only on success. A failed lookup counts
      // as not being a member, and so does a tier other than vip.
      co_return !rights.isFailure() && rights.value().tier == MembershipTier::vip;
    };
    return services;
  };
}

}  // namespace ovra
