/*
 * Connects the settings page's hooks to the providers in the service container. The section built
 * here is wired both ways: its changes go out through the settings service, and stored values come
 * back through a subscription that calls setSettings(). The callbacks and coroutines may outlast
 * the widget, so they reach it through guarded pointers that are tested before use.
 */
#include "app/downloads/ui/download_settings_hooks.h"

#include "app/core/config/config_service.h"
#include "app/core/container/service_container.h"
#include "app/core/user_messages.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/ui/download_settings_section.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"

#include <QPointer>

namespace ovra {

namespace download_settings_hooks_detail {

// A value wins over an error, so settings that are present count as ready even if an error comes
// with them. With neither, the default state is returned.
UserSettingsState stateOf(const AsyncValue<UserSettings> &value) {
  if (value.hasValue()) return UserSettingsState{UserSettingsState::Phase::ready, nullptr};
  if (value.hasError()) return UserSettingsState{UserSettingsState::Phase::failed, value.error()};
  return UserSettingsState{};
}

QCoro::Task<void> updateWithToast(std::shared_ptr<SettingsService> service, UserSettings::Update update,
                                  QPointer<QWidget> host) {
  // Success is silent here. The host is tested after the wait, as the page may have closed
  // meanwhile.
  const Result<void> result = co_await service->update(update);
  if (result.isFailure() && host) {
    showAppToast(userMessageFor(result.error()), host, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
  }
}

QCoro::Task<void> loadEntitled(QPointer<DownloadSettingsSection> section,
                               std::shared_ptr<MembershipService> membership) {
  const Result<Entitlements> e = co_await membership->computeEntitlements();
  // On failure the section keeps its empty value, which it treats as entitlements not loaded.
  if (section && e.isSuccess()) section->setEntitledConcurrency(e.value().concurrency);
}

QWidget *buildSection(ServiceContainer &container) {
  std::shared_ptr<SettingsService> service = container.read(settingsServiceProvider);
  std::shared_ptr<ConfigService> config = container.read(configServiceProvider);
  // Shared and still empty: the callbacks must exist before the section does, because env is moved
  // into its constructor. Once the pointer is filled in below, they all see the section through
  // it.
  auto hostGuard = std::make_shared<QPointer<QWidget>>();
  DownloadSettingsEnv env;
  env.mobileDeviceFeatures = container.read(mobileDeviceFeaturesProvider);
  // Read once, so a later change of the configuration does not reach a section already built.
  env.hardCap = int(maxConcurrentTasks(config->current()));
  env.update = [service, hostGuard](const UserSettings::Update &update) {
    download_settings_hooks_detail::updateWithToast(service, update, *hostGuard);
  };
  env.toast = [hostGuard](const QString &text, AppNoticeKind kind, std::optional<QString> action,
                          std::function<void()> onAction) {
    if (*hostGuard) showAppToast(text, *hostGuard, std::chrono::milliseconds(4500), action, kind, onAction);
  };
  // A raw pointer, so the container must still exist whenever a live section opens a route.
  ServiceContainer *scope = &container;
  env.openRoute = [scope, hostGuard](const QString &location) {
    if (!*hostGuard) return;
    if (const auto router = scope->read(appRouterProvider)) router->push(location);
  };
  auto *section = new DownloadSettingsSection(std::move(env));
  *hostGuard = section;
  QPointer<DownloadSettingsSection> guard(section);
  section->setSettings(service->current());
  auto subscription = std::make_shared<ProviderSubscription>(
      container.listen(userSettingsProvider, [guard](const AsyncValue<UserSettings> &value) {
        if (guard && value.hasValue()) guard->setSettings(value.value());
      }));
  // The connection's lambda keeps the subscription after this function returns and lets go of it
  // when the section is destroyed.
  QObject::connect(section, &QObject::destroyed, [subscription]() mutable { subscription.reset(); });
  download_settings_hooks_detail::loadEntitled(guard, container.read(membershipServiceProvider));
  // The section has no parent yet, so the caller has to take ownership.
  return section;
}

}  // namespace download_settings_hooks_detail

void registerDownloadSettingsHooks(FeatureHooks &hooks) {
  hooks.watchUserSettings = [](ServiceContainer &container, std::function<void(const UserSettingsState &)> callback) {
    ProviderSubscription subscription =
        container.listen(userSettingsProvider, [callback](const AsyncValue<UserSettings> &value) {
          callback(download_settings_hooks_detail::stateOf(value));
        });
    // Listening starts before this first report, so a change between the two is not missed. The
    // callback therefore runs once before the caller has the handle.
    callback(download_settings_hooks_detail::stateOf(container.read(userSettingsProvider)));
    return WatchHandle::holding(std::move(subscription));
  };
  hooks.retryUserSettings = [](ServiceContainer &container) { container.invalidate(userSettingsProvider); };
  hooks.downloadSettingsSection = &download_settings_hooks_detail::buildSection;
}

}  // namespace ovra
