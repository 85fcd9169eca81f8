#pragma once

// The one table through which the shell reaches the features built on top of it (account, downloads,
// resources, player, AI subtitles, growth, messages). The shell includes no feature header: each feature
// fills its hooks from its own library when the app module starts (app/app_module.cpp), before the first
// container is built. An unfilled hook answers what the app does without that feature (no user, no tasks,
// device state not supported, update unsupported ...); the comment on each names the feature that fills it.
//
// Adding a hook is adding one member and setting its default in the constructor.

#include "app/core/container/feature_values.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/result.h"
#include "app/shell/router/route_table.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace ovra {

class AppRouter;
class ServiceContainer;
namespace provider_detail {
class ProviderBase;
}

// Builds a widget for the given container; the widget follows the feature's values by itself.
using ViewHook = std::function<QWidget *(ServiceContainer &)>;
using ContainerStep = std::function<QCoro::Task<void>(ServiceContainer &)>;
using ContainerAction = std::function<void(ServiceContainer &)>;
// The page of a route that belongs to a feature.
using FeaturePageBuilder = std::function<QWidget *(const RouteMatch &, AppRouter &, ServiceContainer &)>;

// The places of the account-dependent state that is dropped, in this order, whenever the account changes.
enum class UserScopedSlot : int {
  currentUser,
  entitlements,
  activeMembership,
  capacityPacks,
  crystalBalance,
  crystalWallet,
  crystalRules,
  inviteOverview,
  inviteRecords,
  inviteCode,
  growthProfile,
  growthTasks,
  unreadMessageCount,
  messageCentreFeed,
  announcementFeed,
  lifecycleProfile,
  recallTasks,
  adRewardGrants,
  adEvents,
  adRewardHistory,
  capacitySummary,
  cloudResources,
  vaultResources,
  taskListEntries,
};
inline constexpr int kUserScopedSlotCount = 24;

struct FeatureHooks {
  FeatureHooks();  // every hook at its default

  // ---- Start-up steps (the bootstrap awaits the first four in order, then starts the vault warm-up;
  // the invite links start with the consented follow-ups) ----
  ContainerStep restoreSettings;           // downloads: SettingsService::restore
  ContainerStep loadMembershipHint;        // account (rights): Bootstrap::loadMembershipHint
  ContainerStep loadRewardLedger;          // growth: AdvertisementService::loadRewardLedger
  ContainerStep restoreAccelerationState;  // downloads: AccelerationService::restoreState
  ContainerAction warmUpVault;             // resources: VaultPasswordService::warmUp
  ContainerAction startInviteLinks;        // growth: InviteLinkService::start

  // ---- Consented start-up follow-ups ----
  // account (rights): ServerSync::syncAll. Default: the start-up sync of the core services
  // (configuration, session refresh, device); its entitlement step never succeeds.
  std::function<QCoro::Task<Result<ServerSyncSummary>>(ServiceContainer &)> syncAll;
  ContainerAction followPeerSettings;          // downloads: read peerSettingsProvider
  ContainerStep initializeRewardedAds;         // growth: AdvertisementGromore::initialize
  ContainerStep refreshUserData;               // growth + account: Startup::refreshUserData
  ContainerStep reportAppLaunch;               // growth: Startup::reportAppLaunch
  ContainerStep promptUpdateIfDue;             // messages: Startup::promptUpdateIfDue
  ContainerStep resumePendingSubtitleRefunds;  // subtitles_ai: resumePendingSubtitleRefunds

  // ---- Account ----
  // account: currentUserProvider. Default: signed out.
  WatchHook<CurrentUserState> watchCurrentUser;
  // account: sessionRefreshStatusProvider. Default: no status (nothing refreshes a session).
  WatchHook<std::optional<SessionRefreshStatus>> watchSessionStatus;
  // account: AuthService::hasSession. Default: SessionStore::hasSession.
  std::function<QCoro::Task<bool>(ServiceContainer &)> hasSession;
  // account: AuthService::refreshSession. Default: none (no account service to refresh with).
  std::function<QCoro::Task<Result<SessionRefreshStatus>>(ServiceContainer &)> refreshSession;
  // account (rights): ServerSync::recoverMissingEntitlement. Default: false (nothing to recover).
  std::function<QCoro::Task<bool>(ServiceContainer &)> recoverMissingEntitlement;
  // account: resetUserScopedState. Default: drops the 24 user-scoped values in order.
  ContainerAction resetUserScopedState;
  // account: DeactivateAccountDialog for the current user; the entered password, or none when closed.
  // Default: none (no account to deactivate).
  std::function<QCoro::Task<std::optional<QString>>(QWidget *page, ServiceContainer &)> askDeactivationPassword;
  // account: AuthService::deactivate. Default: fails with "需要先登录".
  std::function<QCoro::Task<Result<void>>(ServiceContainer &, QString password)> deactivateAccount;
  // account: SignedOutPage (title). Default: the app bar over the shared empty state with "登录 / 注册".
  std::function<QWidget *(ServiceContainer &, const QString &title)> signedOutPage;
  ViewHook mineAccountHeader;  // account: MineAccountHeader. Default: the nickname on a card.
  ViewHook mineRightsRow;      // account (rights): MineRightsRow. Default: none (no row).
  ViewHook signOutButton;      // account: SignOutButton. Default: none.
  // account: UserAvatar at the given size. Default: the line icon "user" on a round tile.
  std::function<QWidget *(ServiceContainer &, const ShellUser *user, int size)> userAvatar;

  // ---- Downloads ----
  // downloads: activeTaskCountProvider, the user's listed tasks neither completed nor failed. Default: 0.
  WatchHook<qint64> watchActiveTaskCount;
  // downloads: TaskEngineSync, DownloadScheduler and ShareAcceleration kept alive while the shell is
  // shown; the handle releases them. Default: nothing to keep.
  std::function<WatchHandle(ServiceContainer &)> keepShellServicesAlive;
  // downloads: mobileDeviceFeatures (deviceStateSupportedProvider). Default: false.
  std::function<bool(ServiceContainer &)> deviceStateSupported;
  // downloads: deviceStateProvider. Default: not supported.
  WatchHook<DeviceStateView> watchDeviceState;
  // downloads: userSettingsProvider's state, its retry and DownloadSettingsSection for its value.
  // Default: ready, with a section that says the settings are not available in this build.
  WatchHook<UserSettingsState> watchUserSettings;
  ContainerAction retryUserSettings;
  ViewHook downloadSettingsSection;
  // downloads: BackgroundRunSettings. Defaults: none (unknown), and the error text of a platform
  // without that setting.
  std::function<QCoro::Task<std::optional<bool>>(ServiceContainer &)> isIgnoringBatteryOptimizations;
  // The error message to show, or none when the settings opened.
  std::function<QCoro::Task<std::optional<QString>>(ServiceContainer &)> openBatteryOptimizationSettings;

  // ---- Resources ----
  // resources: openVaultPasswordEntry. Default: no vault password known, so "/vault/unlock".
  std::function<void(QWidget *page, ServiceContainer &)> openVaultPasswordEntry;
  // (The clipboard link watcher follows homeTabTapCountProvider of app/shell/home/home_shell.h itself.)
  // resources: the link input panel. Default: a plain panel, an input with the hint "粘贴资源链接或下载地址"
  // and a parse button that hands the trimmed link to showAppSheet.
  ViewHook homeLinkPanel;
  // resources: ClipboardLinkWatcher around the routed pages of a root view (owned by the root).
  // Default: nothing watches the clipboard.
  std::function<void(QWidget *root, ServiceContainer &)> attachClipboardWatcher;

  // ---- Growth ----
  // growth: InviteLinkService::notices. Default: no notices.
  WatchHook<QString> watchInviteNotices;
  // growth: scanInviteClipboardWhenMounted for the root view. Default: nothing.
  std::function<void(QWidget *root, ServiceContainer &)> scanInviteClipboard;
  // growth: DisplayAdSlot for a unit id. Default: none (the slot is empty).
  std::function<QWidget *(ServiceContainer &, const QString &unitId)> displayAdSlot;

  // ---- Messages and app update ----
  // messages: feedbackUnreadCountProvider. Default: 0.
  WatchHook<int> watchFeedbackUnreadCount;
  // messages: AppUpdateService::checkManually. Default: unsupported (no in-app update here).
  std::function<QCoro::Task<AppUpdateCheckResult>(ServiceContainer &)> checkUpdateManually;
  // messages: AppUpdateService::installedVersion. Default: the build's client version.
  std::function<QCoro::Task<AppVersionInfo>(ServiceContainer &)> installedVersion;

  // ---- Pages of feature routes; an empty builder shows the router's placeholder page ----
  std::array<FeaturePageBuilder, kRouteCount> pages;
  void setPage(RouteId route, FeaturePageBuilder builder) {
    pages[static_cast<std::size_t>(route)] = std::move(builder);
  }

  // ---- The account-dependent state, in the order it is dropped; owners put their providers here ----
  std::array<const provider_detail::ProviderBase *, kUserScopedSlotCount> userScoped;
  void setUserScoped(UserScopedSlot slot, const provider_detail::ProviderBase &provider) {
    userScoped[static_cast<std::size_t>(slot)] = &provider;
  }
  const provider_detail::ProviderBase &userScopedAt(UserScopedSlot slot) const {
    return *userScoped[static_cast<std::size_t>(slot)];
  }
};

// The process's table. Filled at module start, read by the shell; only the UI thread touches it.
FeatureHooks &featureHooks();

// Puts the defaults back for the life of the object and restores the previous table after it (tests).
class ScopedFeatureHooks {
 public:
  ScopedFeatureHooks() : saved_(std::move(featureHooks())) { featureHooks() = FeatureHooks(); }
  ~ScopedFeatureHooks() { featureHooks() = std::move(saved_); }
  ScopedFeatureHooks(const ScopedFeatureHooks &) = delete;
  ScopedFeatureHooks &operator=(const ScopedFeatureHooks &) = delete;
  FeatureHooks &operator*() const { return featureHooks(); }
  FeatureHooks *operator->() const { return &featureHooks(); }

 private:
  FeatureHooks saved_;
};

}  // namespace ovra
