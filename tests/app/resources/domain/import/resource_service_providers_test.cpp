// The container's resource service: a guest's link served by the metadata cache, and the capacity
// summary's place among the account-dependent state.
#include "import_test_fixture.h"

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/resources_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra::restest {
namespace {

// Builds a real ServiceContainer over the fixture's database, clock and test service, then reads
// the resource service from it as the app would. The one test puts a metadata record into the
// service's state, imports a magnet link with the same hash without signing in, and expects the
// cached name and a "guest:" id in the result. It then checks that installing the resource hooks
// put the cloud list and the capacity summary into their user-scoped slots.
class ResourceServiceProvidersTest : public ResourcesFixture {};

TEST_F(ResourceServiceProvidersTest, TheContainersServiceImportsAGuestLinkFromTheCache) {
  const std::string hash(40, 'd');
  service.state().resourceMetadata[hash] = {{"infoHash", hash},
                                            {"name", "缓存里的"},
                                            {"totalSize", 8},
                                            {"files", {{{"index", 0}, {"path", "a.mkv"}, {"size", 8}}}}};
  // The resource hooks (with the store's task adapter) are installed as at module start.
  ScopedFeatureHooks hooks;
  installResourceHooks(*hooks);
  // The lambda below captures its own copy of this path, so the storage service does not depend on
  // the local variable.
  const QString root = dir.path();
  auto storage = std::make_shared<StorageService>([root] { return root; });
  storage->initialize();
  AppConfig config;
  config.apiBaseUrl = service.apiBaseUrl();
  config.clientVersion = QStringLiteral("1.0.0");
  // The fixture's clock is passed as clock, as timer source and as the container's own option, so
  // time moves together for all three.
  ServiceContainer container(ServiceContainer::Options{
      {appDatabaseProvider.overrideWith(db), appEnvironmentProvider.overrideWith(config),
       secureStoreProvider.overrideWith(std::make_shared<MemorySecureStore>()), appClockProvider.overrideWith(&clock),
       storageServiceProvider.overrideWith(storage), appTimerSourceProvider.overrideWith(&clock)},
      {},
      &clock});
  const auto resources = container.read(resourceServiceProvider);
  const auto folder = awaitTask(resources->importMagnetGuarded(
      QStringLiteral("magnet:?xt=urn:btih:") + QString::fromStdString(hash), std::chrono::seconds(40)));
  ASSERT_TRUE(folder.isSuccess()) << folder.toString().toStdString();
  EXPECT_EQ(folder.value().detail.resource.name, QStringLiteral("缓存里的"));
  EXPECT_EQ(folder.value().detail.resource.id, QStringLiteral("guest:") + QString::fromStdString(hash));

  // Addresses are compared, so the slot must refer to this very provider object; the cast to the
  // common base gives both pointers one type.
  EXPECT_EQ(&hooks->userScopedAt(UserScopedSlot::cloudResources),
            &static_cast<const provider_detail::ProviderBase &>(cloudResourcesProvider));
  EXPECT_EQ(&hooks->userScopedAt(UserScopedSlot::capacitySummary),
            &static_cast<const provider_detail::ProviderBase &>(capacitySummaryProvider));
}

}  // namespace
}  // namespace ovra::restest
