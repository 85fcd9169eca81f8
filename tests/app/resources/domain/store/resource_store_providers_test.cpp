// The container's cloud list: the signed-in user's newest resources outside the vault.
#include "app/resources/resources_test_fixture.h"

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/shell/container/app_providers.h"

namespace ovra::restest {
namespace {

// Fills the database with 60 resources, moves one into the vault and reads the cloud list through
// a real container instead of calling the repository. The container finds its user in the secure
// store, so the session entries are written before it is built.
class ResourceStoreProvidersTest : public ResourcesFixture {};

TEST_F(ResourceStoreProvidersTest, TheCloudListHoldsFiftyResourcesOutsideTheVault) {
  signIn();
  for (int i = 0; i < 60; ++i)
    storeLocal(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), hashOf(i + 1), 100 + i);
  // r59 would otherwise lead the list, so its absence shows that the vault is left out.
  awaitTask(db->resourcesDao().updateVaultFlag(QStringLiteral("r59"), at(500), true));

  auto secure = std::make_shared<MemorySecureStore>();
  awaitTask(secure->write(QStringLiteral("auth_token"), service.state().accessToken));
  awaitTask(secure->write(QStringLiteral("current_user_id"), QStringLiteral("u1")));
  AppConfig config;
  config.apiBaseUrl = service.apiBaseUrl();
  config.clientVersion = QStringLiteral("1.0.0");
  ServiceContainer container(
      ServiceContainer::Options{{appDatabaseProvider.overrideWith(db), appEnvironmentProvider.overrideWith(config),
                                 secureStoreProvider.overrideWith(secure), appClockProvider.overrideWith(&clock)},
                                {},
                                &clock});
  const std::vector<Resource> list = awaitTask(container.future(cloudResourcesProvider));
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().id, QStringLiteral("r58"));  // r59 is in the vault
  // Fifty entries from r58 down end at r09. The vault is filtered before the limit applies; the
  // other way round, only 49 would remain.
  EXPECT_EQ(list.back().id, QStringLiteral("r09"));
}

}  // namespace
}  // namespace ovra::restest
