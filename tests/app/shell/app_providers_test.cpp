/*
 * Checks the application's providers in containers created without overrides. Start-up values must
 * then fail with an error that names the provider, and so must a service that depends on them. The
 * route provider follows the router, and a user-scoped reset rebuilds the account providers in
 * their listed order while other state stays.
 */
#include "app/shell/container/app_providers.h"
#include "app/shell/container/user_scoped_defaults.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ovra::app_providers_test {

TEST(AppProvidersTest, TheStartUpProvidersMustBeOverriddenAndNameThemselves) {
  auto container = createServiceContainer({});
  // The common base pointer carries identity and name only. Reading needs the provider's own type,
  // so the loop below compares addresses to choose the typed read.
  const std::pair<const provider_detail::ProviderBase *, QString> cases[] = {
      {&appEnvironmentProvider, QStringLiteral("appEnvironmentProvider 必须在启动时覆盖")},
      {&storageServiceProvider, QStringLiteral("storageServiceProvider 必须在启动时覆盖")},
      {&appDatabaseProvider, QStringLiteral("appDatabaseProvider 必须在启动时覆盖")},
  };
  for (const auto &[provider, message] : cases) {
    try {
      if (provider == &appEnvironmentProvider)
        container->read(appEnvironmentProvider);
      else if (provider == &storageServiceProvider)
        container->read(storageServiceProvider);
      else
        container->read(appDatabaseProvider);
      ADD_FAILURE() << "no error for " << provider->debugName();
    } catch (const MissingOverrideError &error) {
      EXPECT_EQ(error.message(), message);
    }
  }
  // What depends on a missing start-up value fails the same way instead of building half a service.
  EXPECT_THROW(container->read(settingsRepositoryProvider), MissingOverrideError);
}

TEST(AppProvidersTest, TheCurrentRouteFollowsTheRouter) {
  auto container = createServiceContainer({});
  // Nothing has navigated yet, so this is the router's starting location.
  EXPECT_EQ(currentRouteLocation(*container), QStringLiteral("/home"));
  container->read(appRouterProvider)->go(QStringLiteral("/messages/42"));
  EXPECT_EQ(currentRouteLocation(*container), QStringLiteral("/messages/42"));
}

TEST(AppProvidersTest, AUserScopedResetInvalidatesTheTwentyFourProvidersInOrder) {
  auto container = createServiceContainer({});
  std::vector<const char *> rebuilt;
  std::vector<ProviderSubscription> subscriptions;
  const auto &list = userScopedProviders();
  ASSERT_EQ(list.size(), 24u);
  for (const auto *provider : list) {
    // The cast relies on each listed provider being an empty default, which holds here because no
    // feature has replaced one.
    const auto &empty = *static_cast<const user_scoped::EmptyDefault *>(provider);
    subscriptions.push_back(container->listen(empty, [&rebuilt, provider](const AsyncValue<user_scoped::NoValue> &v) {
      // Only results with a value are recorded, so a loading state on the way adds no entry.
      if (v.hasValue()) rebuilt.push_back(provider->debugName());
    }));
  }
  // Something that is not account state keeps its value across the reset.
  container->setState(clipboardLinksProvider, QStringList{QStringLiteral("magnet:?xt=urn:btih:aa")});

  invalidateUserScopedProviders(*container);
  // Exactly one entry per provider: a missed rebuild gives fewer than 24, a repeated one more. The
  // loop then compares the order name by name.
  ASSERT_EQ(rebuilt.size(), 24u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_STREQ(rebuilt[i], list[i]->debugName());
  EXPECT_STREQ(rebuilt.front(), "currentUserProvider");
  EXPECT_STREQ(rebuilt.back(), "taskListEntriesProvider");
  EXPECT_EQ(container->read(clipboardLinksProvider).size(), 1);
}

}  // namespace ovra::app_providers_test
