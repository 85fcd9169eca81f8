// The rights as the app wires them: the consented start's server sync with its statement step, the
// providers the screens watch, and the reset after an account change.
#include "app/account/account_module.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/account/ui/pages/user_scoped_reset.h"
#include "app/shell/booted_app_fixture.h"
#include "support/fake_service/await_task.h"

namespace ovra::rights_test {
namespace {

class RightsWiringTest : public shell_test::BootedAppTest {
 protected:
  // The index of the first request to `apiPath`, or -1.
  qsizetype firstRequest(const QString &apiPath) const {
    const QList<testing::FakeRequest> all = service.received();
    for (qsizetype i = 0; i < all.size(); ++i)
      if (all[i].path.endsWith(apiPath)) return i;
    return -1;
  }
  std::optional<Entitlements> entitlementsOf(ServiceContainer &container) {
    const AsyncValue<Entitlements> value = container.read(entitlementsProvider);
    return value.hasValue() ? std::optional<Entitlements>(value.value()) : std::nullopt;
  }
};

TEST_F(RightsWiringTest, ConsentedStartWithASessionFetchesTheStatementOnceAfterTheDevice) {
  shell_test::ScopedHooks hooks;
  installRightsHooks(*hooks);
  auto container = boot({QStringLiteral("2026-10-31.3"), true});
  ASSERT_TRUE(container);
  // The start-up sync here is the rights' own, which writes no summary line of the shell's default.
  expectStartupSync = false;
  ProviderSubscription watching = container->listen(entitlementsProvider, [](const AsyncValue<Entitlements> &) {});

  ASSERT_TRUE(waitUntil([&] { return container->read(serverEntitlementHolderProvider)->holdsStatement(); }));
  EXPECT_EQ(service.count("GET", QStringLiteral("/user/entitlement")), 1);
  EXPECT_GE(firstRequest(QStringLiteral("/device/register")), 0);
  EXPECT_GT(firstRequest(QStringLiteral("/user/entitlement")), firstRequest(QStringLiteral("/device/register")));
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto e = entitlementsOf(*container);
        return e && e->synced;
      },
      true));
  EXPECT_EQ(entitlementsOf(*container)->concurrency, 3);
  settle(3);
  EXPECT_EQ(service.count("GET", QStringLiteral("/user/entitlement")), 1);

  // A card granted or spent changes the held statement, not whether one is held: the rights follow it.
  auto holder = container->read(serverEntitlementHolderProvider);
  const std::optional<QString> user = testing::awaitTask(container->read(sessionStoreProvider)->currentUserId());
  ASSERT_TRUE(testing::awaitTask(holder->set(holder->value()->copyWithAccelerationCards(4), user)));
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto e = entitlementsOf(*container);
        return e && e->accelerationCards == 4;
      },
      true));

  // An account change forgets the statement; twice is the same as once.
  resetUserScopedState(*container);
  resetUserScopedState(*container);
  EXPECT_FALSE(container->read(serverEntitlementHolderProvider)->holdsStatement());
  EXPECT_FALSE(container->read(membershipHintHolderProvider)->hint().has_value());
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto e = entitlementsOf(*container);
        return e && !e->synced;
      },
      true))
      << "with a session and no statement the values are not synced";
}

}  // namespace
}  // namespace ovra::rights_test
