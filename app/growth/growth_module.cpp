/*
 * Connects the growth features to the rest of the app by filling the shared hook table and a few
 * ports and factories; installGrowth is the entry point that does it all. The hooks run later,
 * each with the container it is given, and read their services from it at that time. Their
 * background work is written as coroutines that hold a guarded pointer to the container where they
 * need it again after a wait. Two hooks, the user reset and the data refresh, wrap the one
 * installed before them, so the order of installation matters.
 */
#include "app/growth/growth_module.h"

#include "app/account/domain/account_ports.h"
#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/account/domain/rights/server_entitlement.h"
#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/core/container/provider_watcher.h"
#include "app/core/net/session_store.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/service/task_service.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/domain/crystals/speed_stone_error_message.h"
#include "app/growth/ui/ads/display_ad_slot.h"
#include "app/growth/ui/core/growth_centre_page.h"
#include "app/growth/ui/core/recall_status_card.h"
#include "app/growth/ui/crystals/benefits_page.h"
#include "app/growth/ui/invites/invite_hooks.h"
#include "app/growth/ui/welfare/welfare_page.h"
#include "app/resources/domain/import/resource_service.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace ovra {

namespace {

// Awaits a refresh and swallows its failure: the pages show their own.
template <class P>
QCoro::Task<void> refreshQuietly(QPointer<ServiceContainer> container, const P *provider) {
  // The container may be gone by the time this runs, which counts as done. The provider comes as a
  // pointer and must outlive the task.
  if (!container) co_return;
  try {
    auto job = container->refresh(*provider);
    co_await std::move(job);
  } catch (...) {
  }
}

QCoro::Task<bool> hasStoredUser(ServiceContainer &container) {
  // The local shared pointer keeps the session store alive during the wait below. A missing id and
  // an empty one both count as signed out.
  const std::shared_ptr<SessionStore> session = container.read(sessionStoreProvider);
  const std::optional<QString> id = co_await session->currentUserId();
  co_return id && !id->isEmpty();
}

// Profile, tasks and balance in parallel (the account's part runs beside them), failures ignored.
QCoro::Task<void> refreshUserData(ServiceContainer &container, ContainerStep accountPart) {
  QPointer<ServiceContainer> scope(&container);
  auto stored = hasStoredUser(container);
  // Without a stored user nothing is refreshed, the account's part included.
  const bool signedIn = co_await std::move(stored);
  if (!signedIn || !scope) co_return;
  // A QCoro task starts when it is called, so all three refreshes are under way before the first
  // is awaited. Awaiting them one after another below only collects the results.
  auto profile = refreshQuietly(scope, &growthProfileProvider);
  auto tasks = refreshQuietly(scope, &growthTasksProvider);
  auto balance = refreshQuietly(scope, &crystalBalanceProvider);
  // The account's hook may be empty. Its failure is caught here because, unlike the three
  // refreshes, it does not swallow its own; a throw would otherwise skip the waits below.
  if (accountPart) {
    try {
      auto account = accountPart(container);
      co_await std::move(account);
    } catch (...) {
    }
  }
  co_await std::move(profile);
  co_await std::move(tasks);
  co_await std::move(balance);
}

// Every newly completed download of this container is reported to the growth programme.
void connectDownloadReports(ServiceContainer &container) {
  try {
    const std::shared_ptr<TaskService> tasks = container.read(taskServiceProvider);
    const std::shared_ptr<GrowthService> growth = container.read(growthServiceProvider);
    const Clock *clock = container.read(appClockProvider);
    // The hook lives in the task service, and a strong pointer there would keep the growth service
    // alive with it. Once that service is gone, the hook does nothing.
    std::weak_ptr<GrowthService> weak = growth;
    tasks->setDownloadReportHook([weak, clock](const Task &task, qint64 bytes) {
      const auto service = weak.lock();
      if (!service) return;
      DownloadCompleteReport report;
      report.bytes = bytes;
      // A task without a valid creation time is reported with 0 seconds; one created 90700 ms ago
      // with 90.
      report.infoHash = task.engineTaskId;
      // Whole seconds from the task's creation to now, the fraction dropped.
      report.seconds = task.createdAt.isValid() ? task.createdAt.msecsTo(clock->nowUtc()) / 1000 : 0;
      report.taskId = task.id;
      // Sent in the background, so the download side does not wait for the report.
      spawnGuarded(service->reportDownloadComplete(std::move(report)));
    });
  } catch (...) {
    // Without the task service there is nothing to report.
  }
}

// After consent: every resource import and completed download of this container is reported; with a
// stored user, the launch.
QCoro::Task<void> reportAppLaunch(ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  // Comes before any wait and without asking for a user, so downloads that complete while the
  // stored user is being looked up are covered too.
  connectDownloadReports(container);
  try {
    const std::shared_ptr<ResourceService> resources = container.read(resourceServiceProvider);
    const std::shared_ptr<GrowthService> growth = container.read(growthServiceProvider);
    std::weak_ptr<GrowthService> weak = growth;
    // Assigning replaces an earlier handler, so calling this again does not report an import
    // twice. The weak pointer keeps the handler from extending the service's life.
    resources->onImported = [weak](QString infoHash) {
      if (const auto service = weak.lock()) spawnGuarded(service->reportParseSuccess(std::move(infoHash)));
    };
  } catch (...) {
    // Without the resource service there is nothing to report.
  }
  auto stored = hasStoredUser(container);
  const bool signedIn = co_await std::move(stored);
  // Only the launch report needs a stored user; the two connections above stay in place either
  // way.
  if (!signedIn || !scope) co_return;
  try {
    const std::shared_ptr<GrowthService> growth = scope->read(growthServiceProvider);
    co_await growth->reportAppLaunch();
  } catch (...) {
  }
}

// The benefits overview's rights statement becomes the latest statement, and its packs are saved, for
// the user it was asked for.
QCoro::Task<void> keepOverviewStatement(ServiceContainer &container, nlohmann::json statement) {
  QPointer<ServiceContainer> scope(&container);
  // All three services are taken before the first wait, so the steps after it do not have to read
  // from a container that may be gone.
  const std::shared_ptr<SessionStore> session = container.read(sessionStoreProvider);
  const std::shared_ptr<ServerEntitlementHolder> holder = container.read(serverEntitlementHolderProvider);
  const std::shared_ptr<MembershipService> membership = container.read(membershipServiceProvider);
  // Read once and used for both the statement and the packs, so the two cannot end up under
  // different users if the account changes in between.
  const std::optional<QString> userId = co_await session->currentUserId();
  const ServerEntitlement parsed = ServerEntitlement::fromJson(statement);
  auto store = holder->set(parsed, userId);
  co_await std::move(store);
  // If the container went away meanwhile, the statement has been set but the packs are not saved.
  if (!scope) co_return;
  // A failure is logged by the membership service and does not fail the overview.
  auto save = membership->saveServerCapacityPacks(parsed.capacityPacks(), userId);
  co_await std::move(save);
}

}  // namespace

namespace {

// Downloads' acceleration claims its daily cards through growth's crystal service.
class GrowthSpeedStonePort final : public SpeedStonePort {
 public:
  // Shares ownership of the client, which must not be null because each claim dereferences it.
  explicit GrowthSpeedStonePort(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
  QCoro::Task<DailyAccelerationClaim> claimDailyAccelerationCards() override {
    // Built for each call. It lives in the coroutine until the claim is answered, while client_
    // belongs to the port, so the port has to outlive the claim.
    SpeedStoneApi api(*client_);
    const DailyCardClaim claim = co_await api.claimDailyAccelerationCards();
    // Copies the result into the type of the downloads side, which therefore needs to know nothing
    // of growth's own claim type.
    co_return DailyAccelerationClaim{claim.cards, claim.granted};
  }
  QString errorMessage(const AppErrorPtr &error) const override { return speedStoneErrorMessage(error); }

 private:
  std::shared_ptr<ApiClient> client_;
};

// The account's header shows the growth level: called back at once, then after every change of the profile.
WatchHandle watchGrowthLevel(ServiceContainer &container,
                             std::function<void(const std::optional<AccountLevel> &)> callback) {
  // While the profile has no value the account is told nullopt, so the callback must handle a
  // missing level.
  const auto levelOf = [](const AsyncValue<GrowthProfile> &profile) -> std::optional<AccountLevel> {
    if (!profile.hasValue()) return std::nullopt;
    const GrowthLevel &level = profile.value().level;
    return AccountLevel{level.level, level.levelName};
  };
  // Subscribes before the first read, so a change that the read itself sets off is not missed.
  ProviderSubscription subscription =
      container.listen(growthProfileProvider,
                       [callback, levelOf](const AsyncValue<GrowthProfile> &profile) { callback(levelOf(profile)); });
  try {
    callback(levelOf(container.read(growthProfileProvider)));
  } catch (...) {
    // A profile that failed to load has no level yet; its next change calls back.
  }
  // The subscription moves into the returned handle, so its lifetime is in the caller's hands.
  return WatchHandle::holding(std::move(subscription));
}

}  // namespace

namespace {

// A coroutine of its own so that the service pointer stays alive until the ledger has loaded; the
// hook merely returns this task.
QCoro::Task<void> loadLedgerOf(ServiceContainer &container) {
  const std::shared_ptr<AdvertisementService> service = container.read(advertisementServiceProvider);
  co_await service->loadRewardLedger();  // its outcome is logged by the service and not looked at
}

QCoro::Task<void> initializeGromoreOf(ServiceContainer &container) {
  const std::shared_ptr<AdvertisementGromore> gromore = container.read(advertisementGromoreProvider);
  co_await gromore->initialize();  // the answer is not used
}

}  // namespace

// Names the provider behind each slot of user-bound values, so that shared code can reach these
// values by slot without including growth's headers.
void installGrowthCoreHooks(FeatureHooks &hooks) {
  hooks.setUserScoped(UserScopedSlot::growthProfile, growthProfileProvider);
  hooks.setUserScoped(UserScopedSlot::growthTasks, growthTasksProvider);
  hooks.setUserScoped(UserScopedSlot::lifecycleProfile, lifecycleProfileProvider);
  hooks.setUserScoped(UserScopedSlot::recallTasks, recallTasksProvider);
}

// Fills the crystal slots and extends the reset of user values. Whoever sets resetUserScopedState
// afterwards has to call the previous function as done here, or the overview would outlive a
// change of account.
void installCrystalHooks(FeatureHooks &hooks) {
  hooks.setUserScoped(UserScopedSlot::crystalBalance, crystalBalanceNumberProvider);
  hooks.setUserScoped(UserScopedSlot::crystalWallet, crystalBalanceProvider);
  hooks.setUserScoped(UserScopedSlot::crystalRules, crystalRulesProvider);
  // The overview follows the account: whatever resets the user's values drops it too.
  auto reset = hooks.resetUserScopedState;
  // Keeps the earlier reset by value and runs it first; it may be empty if nothing was installed
  // before.
  hooks.resetUserScopedState = [reset](ServiceContainer &container) {
    if (reset) reset(container);
    container.reset(welfareOverviewProvider);
  };
}

void installAdHooks(FeatureHooks &hooks) {
  // Looks the two slots up when it is called, not now. That is why it can be set before they are
  // filled below, and why it follows a provider put into a slot later.
  walletAdValuesRefresh() = [](ServiceContainer &container) {
    const FeatureHooks &table = featureHooks();
    container.invalidate(table.userScopedAt(UserScopedSlot::adRewardHistory));
    container.invalidate(table.userScopedAt(UserScopedSlot::adRewardGrants));
  };
  hooks.setUserScoped(UserScopedSlot::adRewardGrants, adRewardGrantsProvider);
  hooks.setUserScoped(UserScopedSlot::adEvents, adEventsProvider);
  hooks.setUserScoped(UserScopedSlot::adRewardHistory, adRewardHistoryProvider);
  hooks.loadRewardLedger = [](ServiceContainer &container) { return loadLedgerOf(container); };
  hooks.initializeRewardedAds = [](ServiceContainer &container) { return initializeGromoreOf(container); };
  // Uses watch instead of a plain read, so the provider asking for the ledger depends on the
  // advertisement service and follows its replacement.
  rewardGrantLedgerSource() = [](ProviderRef &ref) -> std::shared_ptr<const RewardGrantLedger> {
    return ref.watch(advertisementServiceProvider);
  };
}

// Expected to run after the account's refresh hook is in the table, since that hook is picked up
// below; one set later would replace growth's refresh instead of running beside it.
void installGrowth(FeatureHooks &hooks) {
  setSpeedStonePortFactory([](std::shared_ptr<ApiClient> client) -> std::shared_ptr<SpeedStonePort> {
    return std::make_shared<GrowthSpeedStonePort>(std::move(client));
  });
  // Hands the account a function instead of a growth type, so its header can show the level
  // without depending on this module.
  accountPorts().watchLevel = watchGrowthLevel;
  installGrowthCoreHooks(hooks);
  installCrystalHooks(hooks);
  hooks.setPage(RouteId::welfare, [](const RouteMatch &, AppRouter &router, ServiceContainer &container) -> QWidget * {
    // Clock and timer source come from the container and are passed on as references, which lets
    // the watch-ad flow run on whatever time source the container provides.
    const Clock *clock = container.read(appClockProvider);
    TimerSource *timers = container.read(appTimerSourceProvider);
    return new WelfarePage(container, &router, *clock, *timers);
  });
  hooks.setPage(RouteId::benefits, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new BenefitsPage(container);
  });
  hooks.setPage(RouteId::growth, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new GrowthCentrePage(container);
  });
  // Must be taken before the next statement overwrites the hook: reading it inside the new
  // function would make the refresh call itself.
  const ContainerStep accountPart = hooks.refreshUserData;
  hooks.refreshUserData = [accountPart](ServiceContainer &container) {
    return refreshUserData(container, accountPart);
  };
  hooks.reportAppLaunch = [](ServiceContainer &container) { return reportAppLaunch(container); };
  // Called with a rights statement from the benefits overview. The JSON is moved into the
  // coroutine, which needs its own copy to parse after its first wait.
  welfareEntitlementKeeper() = [](ServiceContainer &container, nlohmann::json statement) {
    return keepOverviewStatement(container, std::move(statement));
  };
  installAdHooks(hooks);
  hooks.displayAdSlot = [](ServiceContainer &container, const QString &unitId) -> QWidget * {
    return new DisplayAdSlot(container, unitId);
  };
  installInviteHooks(hooks);
}

// Hands the card out as a plain QWidget, so callers can place it without including its class.
QWidget *makeRecallStatusCard(ServiceContainer &container, const QString &campaignId, QWidget *parent) {
  return new RecallStatusCard(container, campaignId, parent);
}

}  // namespace ovra
