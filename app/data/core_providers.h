#pragma once

#include "app/core/analytics/analytics_api.h"
#include "app/core/analytics/analytics_queue.h"
#include "app/core/analytics/analytics_store.h"
#include "app/core/analytics/analytics_tracker.h"
#include "app/core/analytics/analytics_uploader.h"
#include "app/core/clock.h"
#include "app/core/config/config_api.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/core/config/remote_config.h"
#include "app/core/container/providers.h"
#include "app/core/net/api_client.h"
#include "app/core/net/auth_api.h"
#include "app/core/net/device_api.h"
#include "app/core/net/secure_store.h"
#include "app/core/net/server_sync_steps.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/net/session_store.h"
#include "app/data/analytics_repository.h"

#include <memory>

namespace ovra {

// The clock and timers the core services run on: the system's in the app, a fake one in tests.
extern const ValueProvider<const Clock *> appClockProvider;
extern const ValueProvider<TimerSource *> appTimerSourceProvider;

// The protected key/value store. Its backend is chosen in the background on first use (see
// DeferredSecureStore), so building it never waits.
extern const ValueProvider<std::shared_ptr<SecureStore>> secureStoreProvider;
extern const ValueProvider<std::shared_ptr<SessionStore>> sessionStoreProvider;
// The empty slot for the session-refresh callback that the API client runs on a 401; the account's auth
// service fills it when it is built.
extern const ValueProvider<std::shared_ptr<SessionRefreshBridge>> sessionRefreshHookProvider;
extern const ValueProvider<std::shared_ptr<ApiClient>> apiClientProvider;

// Endpoint groups: each holds the client only.
extern const ValueProvider<std::shared_ptr<AuthApi>> authApiProvider;
extern const ValueProvider<std::shared_ptr<ConfigApi>> configApiProvider;
extern const ValueProvider<std::shared_ptr<DeviceApi>> deviceApiProvider;
extern const ValueProvider<std::shared_ptr<AnalyticsApi>> eventsApiProvider;

extern const ValueProvider<std::shared_ptr<ConfigRepository>> configRepositoryProvider;
// Starts with the built-in configuration; the bootstrap loads the cached one into it.
extern const ValueProvider<std::shared_ptr<ConfigService>> configServiceProvider;
// The current configuration; follows every snapshot the service accepts.
extern const StateProvider<RemoteConfig> remoteConfigProvider;

extern const ValueProvider<std::shared_ptr<AnalyticsRepository>> analyticsRepositoryProvider;
extern const ValueProvider<std::shared_ptr<AnalyticsStore>> analyticsStoreProvider;
extern const ValueProvider<std::shared_ptr<AnalyticsUploader>> analyticsUploaderProvider;
extern const ValueProvider<std::shared_ptr<AnalyticsQueue>> analyticsQueueProvider;
// Collects only while consentedStartFlag is set, read at each call.
extern const ValueProvider<std::shared_ptr<AnalyticsTracker>> analyticsTrackerProvider;

// The session and device steps of the server sync.
extern const ValueProvider<std::shared_ptr<ServerSyncSteps>> serverSyncStepsProvider;

// Services of containers that have gone but whose detached work has not ended yet (they are deleted as
// soon as it has). Tests wait for none to be left before their clock goes.
int servicesStillRetiring();

}  // namespace ovra
