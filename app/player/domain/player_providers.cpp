/*
 * Defines how the player's objects are built from the service container and which others each one
 * needs. The playback service sits on the libmpv backend, while the readiness check and the
 * downloads port draw on providers of other features.
 */
#include "app/player/domain/player_providers.h"

#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/streaming/streaming_providers.h"
#include "app/player/domain/downloads_streaming_port.h"

namespace ovra {

const ValueProvider<std::shared_ptr<WindowsPlayer>> nativePlayerProvider{
    "nativePlayerProvider", [](ProviderRef &) { return std::make_shared<WindowsPlayer>(); }};

const ValueProvider<std::shared_ptr<PlayerService>> playerServiceProvider{
    "playerServiceProvider", [](ProviderRef &ref) {
      auto backend = ref.watch(nativePlayerProvider);
      // The deleter holds a copy of the backend pointer, because the service takes only a
      // reference. The backend therefore lives at least until the service has been closed and
      // deleted.
      return std::shared_ptr<PlayerService>(new PlayerService(*backend), [backend](PlayerService *service) {
        service->close();
        delete service;
      });
    }};

const ValueProvider<std::shared_ptr<StreamingReadiness>> streamingReadinessProvider{
    "streamingReadinessProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      // The lambda asks for the current configuration on each call, so later setting changes are
      // seen without rebuilding the check.
      return std::make_shared<StreamingReadiness>([config] { return config->current(); }, const_cast<Clock &>(*clock),
                                                  *timers);
    }};

// The return type is spelled out because make_shared yields a pointer to the derived class.
const ValueProvider<std::shared_ptr<PlayerDownloadsPort>> playerDownloadsPortProvider{
    "playerDownloadsPortProvider", [](ProviderRef &ref) -> std::shared_ptr<PlayerDownloadsPort> {
      return std::make_shared<DownloadsStreamingPort>(ref.watch(streamingControllerProvider),
                                                      ref.watch(downloadSchedulerProvider),
                                                      ref.watch(taskRepositoryProvider));
    }};

}  // namespace ovra
