/*
 * Gives the shell a working answer for hooks that no feature has filled. The constructor puts a
 * default into each hook and slot but leaves the page builders empty; featureHooks() holds the one
 * table, whose entries features overwrite. Defaults get the container at each call and keep none,
 * so the table can exist before a container does. Some still reach real services: the start-up
 * sync, the stored-session check and the version read providers, and the sync comes back through
 * the table to refresh the session.
 */
#include "app/shell/container/feature_hooks.h"

#include "app/core/app_error.h"
#include "app/data/core_providers.h"
#include "app/shell/boot/consented_start.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/user_scoped_defaults.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/pages/mine/default_views.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace ovra {

namespace feature_hooks_detail {

QCoro::Task<void> nothingToDo(ServiceContainer &) { co_return; }

// Calls back once with the value the app has without the feature; there is nothing to follow.
template <class T>
WatchHook<T> constantWatch(T value) {
  // The callback runs before the watch returns, so a caller can't count on holding the handle
  // inside it. The value is captured by copy and lives as long as the hook.
  return [value](ServiceContainer &, std::function<void(const T &)> callback) {
    callback(value);
    return WatchHandle();
  };
}

// The session refresh of whichever feature filled the hook, for as long as the container lives.
QCoro::Task<Result<SessionRefreshStatus>> refreshThroughHook(QPointer<ServiceContainer> scope) {
  // A container that is gone counts as a success with nothing refreshed, not as an error.
  if (!scope) co_return Success(SessionRefreshStatus::none);
  // The hook is looked up when the refresh runs, so a feature that fills only refreshSession is
  // still used by the default syncAll.
  QCoro::Task<Result<SessionRefreshStatus>> running = featureHooks().refreshSession(*scope);
  Result<SessionRefreshStatus> result = co_await std::move(running);
  co_return result;
}

// A provider that throws while being read becomes a Failure. The sync returns no result of its
// own, so once it finishes the caller gets a success with an empty summary; an exception from it
// would leave through the co_await.
QCoro::Task<Result<ServerSyncSummary>> startUpSync(ServiceContainer &container) {
  std::shared_ptr<ConfigService> config;
  std::shared_ptr<ServerSyncSteps> steps;
  try {
    config = container.read(configServiceProvider);
    steps = container.read(serverSyncStepsProvider);
  } catch (...) {
    co_return Failure(AppError::fromCurrent());
  }
  // The container may be destroyed while the sync is suspended. From here on it is reached only
  // through this pointer, while the two services are kept alive by shared ownership.
  QPointer<ServiceContainer> scope(&container);
  // Named first: g++ 12 destroys a lambda made inside a co_await expression twice.
  SessionRefresh refresh = [scope] { return refreshThroughHook(scope); };
  QCoro::Task<void> sync = syncWithServerAtStart(std::move(config), std::move(refresh), std::move(steps));
  co_await std::move(sync);
  co_return Success(ServerSyncSummary{});
}

// Unlike startUpSync, a throwing read is not turned into a value here: the exception reaches
// whoever awaits the task.
QCoro::Task<bool> sessionStored(ServiceContainer &container) {
  auto session = container.read(sessionStoreProvider);
  const bool stored = co_await session->hasSession();
  co_return stored;
}

// Answers with a success, so a caller that treats failures as refresh errors doesn't see one.
QCoro::Task<Result<SessionRefreshStatus>> noSessionRefresh(ServiceContainer &) {
  co_return Success(SessionRefreshStatus::none);
}

// Reports an empty optional, which means no refresh has a status; that differs from
// SessionRefreshStatus::none, the outcome noSessionRefresh gives.
WatchHandle noRefreshStatus(ServiceContainer &,
                            std::function<void(const std::optional<SessionRefreshStatus> &)> callback) {
  callback(std::nullopt);
  return WatchHandle();
}

QCoro::Task<Result<void>> noAccountToDeactivate(ServiceContainer &, QString) {
  co_return Failure(AppError::create(AppErrorCode::authenticationRequired, QStringLiteral("需要先登录")));
}

QWidget *nicknameHeader(ServiceContainer &) {
  // Only shown while signed in, which needs the account feature; its own header replaces this.
  return nullptr;
}

// The tile has no parent, so the caller must place it in a widget tree or delete it. The user is
// ignored, so every account gets the same picture.
QWidget *defaultAvatar(ServiceContainer &, const ShellUser *, int size) {
  auto *tile = new QFrame;
  tile->setObjectName(QStringLiteral("user_avatar"));
  tile->setFixedSize(size, size);
  // Half the size as radius makes the square a circle: 36 gives 18. The selector names the tile so
  // that the style doesn't spread to the icon inside.
  tile->setStyleSheet(QStringLiteral("QFrame#user_avatar{background:%1;border-radius:%2px;}")
                          .arg(appTheme().colors.primaryContainer.name())
                          .arg(size / 2));
  auto *row = new QHBoxLayout(tile);
  row->setContentsMargins(0, 0, 0, 0);
  // Multiplying first matters in integer arithmetic, since 5 / 9 alone is 0. A 36 px tile gets a
  // 20 px icon, a 40 px one gets 22.
  row->addWidget(new AppIcon(AppIconRef::line("user"), size * 5 / 9, appTheme().kit.brand, tile), 0, Qt::AlignCenter);
  return tile;
}

QCoro::Task<std::optional<bool>> unknownPermission(ServiceContainer &) { co_return std::nullopt; }

QCoro::Task<std::optional<QString>> cannotOpenBackgroundSettings(ServiceContainer &) {
  co_return QStringLiteral("当前平台还打不开系统的后台运行设置");
}

QCoro::Task<AppUpdateCheckResult> noInAppUpdate(ServiceContainer &) { co_return AppUpdateCheckResult{}; }

QCoro::Task<AppVersionInfo> buildVersion(ServiceContainer &container) {
  AppVersionInfo info;
  try {
    info.versionName = container.read(appEnvironmentProvider).clientVersion;
  } catch (...) {
    // An unknown version shows as "未知版本".
  }
  co_return info;
}

QCoro::Task<std::optional<QString>> noPassword(QWidget *, ServiceContainer &) { co_return std::nullopt; }

QCoro::Task<bool> nothingRecovered(ServiceContainer &) { co_return false; }

QWidget *plainLinkPanel(ServiceContainer &) {
  auto *panel = new QFrame;
  panel->setObjectName(QStringLiteral("home_link_panel"));
  const AppTheme &theme = appTheme();
  // The two-string arg fills %1 and %2 in one pass; each later arg then takes the lowest number
  // left, so the hairline goes to %3 and the radius to %4, wherever they stand in the text.
  panel->setStyleSheet(QStringLiteral("QFrame#home_link_panel{background:%1;border:%3px solid %2;border-radius:%4px;}")
                           .arg(cssColor(theme.kit.cardSurface), cssColor(theme.shell.linkPanelBorder))
                           .arg(ThemeMetrics::hairline)
                           .arg(ThemeMetrics::linkPanelRadius));
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 10, 10, 10);
  row->setSpacing(10);
  auto *input = new QLineEdit(panel);
  input->setObjectName(QStringLiteral("home_link_input"));
  input->setPlaceholderText(QStringLiteral("粘贴资源链接或下载地址"));
  input->setFrame(false);
  input->setMinimumHeight(36);
  input->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;font-size:%2px;}")
                           .arg(cssColor(theme.shell.linkPanelText))
                           .arg(theme.text.bodyMedium.withSize(15).size));
  row->addWidget(input, 1);
  auto *parse = makeThemedButton(QStringLiteral("解析"), ButtonVariant::filled, panel);
  parse->setObjectName(QStringLiteral("home_link_parse"));
  row->addWidget(parse);
  // The input is a child of the panel, so its raw pointer is valid only while the panel lives; the
  // guard is checked before it is read.
  QPointer<QFrame> guard(panel);
  const auto hand = [guard, input] {
    if (!guard) return;
    const QString link = input->text().trimmed();
    // A blank entry such as three spaces trims to nothing and opens no sheet.
    if (link.isEmpty()) return;
    // A slot can't await, so the sheet's task is handed off to run on its own.
    spawnGuarded(showAppSheet(guard, link), QStringLiteral("home link sheet"));
  };
  // With the panel as context object, Qt drops both connections when it is destroyed.
  QObject::connect(parse, &QPushButton::clicked, panel, hand);
  QObject::connect(input, &QLineEdit::returnPressed, panel, hand);
  return panel;
}

}  // namespace feature_hooks_detail

FeatureHooks::FeatureHooks() {
  namespace d = feature_hooks_detail;
  restoreSettings = d::nothingToDo;
  loadMembershipHint = d::nothingToDo;
  loadRewardLedger = d::nothingToDo;
  restoreAccelerationState = d::nothingToDo;
  warmUpVault = [](ServiceContainer &) {};
  startInviteLinks = [](ServiceContainer &) {};

  syncAll = d::startUpSync;
  followPeerSettings = [](ServiceContainer &) {};
  initializeRewardedAds = d::nothingToDo;
  refreshUserData = d::nothingToDo;
  reportAppLaunch = d::nothingToDo;
  promptUpdateIfDue = d::nothingToDo;
  resumePendingSubtitleRefunds = d::nothingToDo;

  watchCurrentUser = d::constantWatch(CurrentUserState{UserPresence::signedOut, std::nullopt});
  watchSessionStatus = d::noRefreshStatus;
  hasSession = d::sessionStored;
  refreshSession = d::noSessionRefresh;
  recoverMissingEntitlement = d::nothingRecovered;
  // Goes through featureHooks() at call time, so it resets the providers that occupy the slots
  // then, including those put in after this constructor ran.
  resetUserScopedState = [](ServiceContainer &container) { invalidateUserScopedProviders(container); };
  askDeactivationPassword = d::noPassword;
  deactivateAccount = d::noAccountToDeactivate;
  signedOutPage = buildDefaultSignedOutPage;
  mineAccountHeader = d::nicknameHeader;
  mineRightsRow = [](ServiceContainer &) -> QWidget * { return nullptr; };
  signOutButton = [](ServiceContainer &) -> QWidget * { return nullptr; };
  userAvatar = d::defaultAvatar;

  watchActiveTaskCount = d::constantWatch(qint64(0));
  keepShellServicesAlive = [](ServiceContainer &) { return WatchHandle(); };
  deviceStateSupported = [](ServiceContainer &) { return false; };
  watchDeviceState = d::constantWatch(DeviceStateView{});
  // Ready comes with a null settings pointer here, so code that follows this hook must not take
  // the phase as proof of a value.
  watchUserSettings = d::constantWatch(UserSettingsState{UserSettingsState::Phase::ready, nullptr});
  retryUserSettings = [](ServiceContainer &) {};
  downloadSettingsSection = buildDefaultDownloadSettings;
  isIgnoringBatteryOptimizations = d::unknownPermission;
  openBatteryOptimizationSettings = d::cannotOpenBackgroundSettings;

  homeLinkPanel = d::plainLinkPanel;
  openVaultPasswordEntry = [](QWidget *, ServiceContainer &container) {
    container.read(appRouterProvider)->pushPage(QStringLiteral("/vault/unlock"));
  };
  attachClipboardWatcher = [](QWidget *, ServiceContainer &) {};

  // Never calls back, unlike constantWatch: a notice is an event, and there is no current value to
  // report.
  watchInviteNotices = [](ServiceContainer &, std::function<void(const QString &)>) { return WatchHandle(); };
  scanInviteClipboard = [](QWidget *, ServiceContainer &) {};
  displayAdSlot = [](ServiceContainer &, const QString &) -> QWidget * { return nullptr; };

  watchFeedbackUnreadCount = d::constantWatch(0);
  checkUpdateManually = d::noInAppUpdate;
  installedVersion = d::buildVersion;

  // The array has no initializer, so this loop is what makes its pointers valid. Resetting and
  // userScopedAt dereference slots without a null check, so each must be filled before the table
  // is used.
  const auto &defaults = user_scoped::defaultList();
  for (int i = 0; i < kUserScopedSlotCount; ++i)
    userScoped[static_cast<std::size_t>(i)] = defaults[static_cast<std::size_t>(i)];
}

// Built on the first call, which also makes it usable from other static initializers. The
// constructor must not call this function directly, as re-entering the initialization of a static
// is undefined.
FeatureHooks &featureHooks() {
  static FeatureHooks hooks;
  return hooks;
}

}  // namespace ovra
