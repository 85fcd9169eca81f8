/*
 * Wires the AI subtitle services together from the container's shared services. Each provider
 * builds one object from what it watches, and the two Services functions gather those objects for
 * the translation and generation controllers, which therefore work with the same translator,
 * charge API and notice. Folders are handed over as plain paths and configuration as a function,
 * so the receivers need neither the storage nor the config service. A separate coroutine replays
 * refunds left over for the signed-in user.
 */
#include "app/subtitles_ai/domain/subtitle_ai_providers.h"

#include "app/core/config/config_service.h"
#include "app/core/container/service_container.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/core/net/api_client.h"
#include "app/core/net/session_store.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/downloads/domain/downloads_providers.h"

namespace ovra {

namespace {

// Before the storage root exists there is no folder: reads miss and writes log.
QString folderOr(const std::shared_ptr<StorageService> &storage, QDir (StorageService::*getter)() const) {
  // The getter throws while there is no root; the empty string stands for that, and callers have
  // to accept it as a folder.
  try {
    return ((*storage).*getter)().path();
  } catch (...) {
    return {};
  }
}

// The returned function shares ownership of the service and asks it on each call, so a reader sees
// the configuration of that moment and not the one at construction.
std::function<RemoteConfig()> readerOf(const std::shared_ptr<ConfigService> &config) {
  return [config] { return config->current(); };
}

}  // namespace

const ValueProvider<std::shared_ptr<SubtitleChargeApi>> subtitleChargeApiProvider{
    "subtitleChargeApiProvider", [](ProviderRef &ref) {
      std::shared_ptr<ApiClient> client = ref.watch(apiClientProvider);
      // The API object borrows the client; its deleter keeps the client alive as long as it.
      return std::shared_ptr<SubtitleChargeApi>(new SubtitleChargeApi(*client),
                                                [client](SubtitleChargeApi *api) { delete api; });
    }};

const ValueProvider<std::shared_ptr<SubtitleTranslator>> subtitleTranslatorProvider{
    "subtitleTranslatorProvider", [](ProviderRef &ref) {
      auto storage = ref.watch(storageServiceProvider);
      // The folder is resolved when the translator is built, as a string; the translator does not
      // ask the storage service again. The configuration, in contrast, stays live through the
      // reader.
      return std::make_shared<SubtitleTranslator>(folderOr(storage, &StorageService::subtitleMtDir),
                                                  readerOf(ref.watch(configServiceProvider)),
                                                  ref.watch(appMessengerProvider));
    }};

const ValueProvider<std::shared_ptr<SubtitleAsrEngine>> subtitleAsrEngineProvider{
    "subtitleAsrEngineProvider",
    [](ProviderRef &ref) { return std::make_shared<SubtitleAsrEngine>(ref.watch(appMessengerProvider)); }};

const ValueProvider<std::shared_ptr<SubtitleAsrRepository>> subtitleAsrRepositoryProvider{
    "subtitleAsrRepositoryProvider", [](ProviderRef &ref) {
      auto storage = ref.watch(storageServiceProvider);
      // The store gets its path from the same getter as the translator, so speech recognition and
      // translation data share one root folder. The downloader belongs to this repository alone.
      return std::make_shared<SubtitleAsrRepository>(
          SubtitleAsrStore(folderOr(storage, &StorageService::subtitleMtDir)), std::make_shared<SubtitleMtDownload>());
    }};

const ValueProvider<std::shared_ptr<BackgroundWorkNotice>> backgroundWorkNoticeProvider{
    "backgroundWorkNoticeProvider", [](ProviderRef &) { return std::make_shared<BackgroundWorkNotice>(); }};

// Runs inside a provider's build: each watch makes the controller's provider depend on the service
// it fetches.
SubtitleMtController::Services subtitleMtServices(ProviderRef &ref) {
  SubtitleMtController::Services services;
  services.translator = ref.watch(subtitleTranslatorProvider);
  services.chargeApi = ref.watch(subtitleChargeApiProvider);
  services.notice = ref.watch(backgroundWorkNoticeProvider);
  const QString subtitles = folderOr(ref.watch(storageServiceProvider), &StorageService::subtitlesDir);
  services.subtitlesDir = subtitles.isEmpty() ? QDir() : QDir(subtitles);
  return services;
}

// Beyond what translation needs, generation gets the engine and its repository, the configuration
// reader, the device state and the foreground flag. The translator is the shared one, since a
// generation run can translate as well.
SubtitleAsrController::Services subtitleAsrServices(ProviderRef &ref) {
  SubtitleAsrController::Services services;
  services.subtitleMtDir = folderOr(ref.watch(storageServiceProvider), &StorageService::subtitleMtDir);
  services.config = readerOf(ref.watch(configServiceProvider));
  services.engine = ref.watch(subtitleAsrEngineProvider);
  services.repository = ref.watch(subtitleAsrRepositoryProvider);
  services.translator = ref.watch(subtitleTranslatorProvider);
  services.chargeApi = ref.watch(subtitleChargeApiProvider);
  services.notice = ref.watch(backgroundWorkNoticeProvider);
  services.subtitlesDir = folderOr(ref.watch(storageServiceProvider), &StorageService::subtitlesDir);
  services.deviceState = ref.watch(deviceStateProvider);
  services.foreground = ref.watch(appForegroundFlagProvider);
  return services;
}

// The shared pointers are taken by value, so the session and controllers stay alive while the
// coroutine is suspended. The replays run one after the other, and a null controller is skipped.
QCoro::Task<> resumePendingSubtitleRefunds(std::shared_ptr<SessionStore> session,
                                           std::shared_ptr<SubtitleMtController> mt,
                                           std::shared_ptr<SubtitleAsrController> asr) {
  const AppLogger logger(QStringLiteral("subtitle.mt.controller"));
  try {
    const std::optional<QString> userId = co_await session->currentUserId();
    // Refunds are replayed for a named user, so with nobody signed in there is nothing to do.
    if (!userId || userId->isEmpty()) {
      co_return;
    }
    if (mt) {
      co_await mt->resumePendingRefunds(*userId);
    }
    if (asr) {
      co_await asr->resumePendingRefunds(*userId);
    }
  } catch (const std::exception &error) {
    // An exception ends the replay here, including a step not yet begun. It is logged and goes no
    // further, so a caller that does not wait loses nothing.
    logger.info(QStringLiteral("resume pending subtitle refunds failed"),
                {{"reason", QString::fromUtf8(error.what())}});
  }
}

}  // namespace ovra
