/*
 * Puts a complete app window in front of each page test. SetUp starts the fake service, opens a
 * database under the temporary folder, hands both to a service container and shows the window
 * built on it. Tests then move between pages through the router and pick out widgets by object
 * name. The order of the steps counts: the config needs the service's base URL, the session comes
 * out of the container, and the window is created only after tokens and user id are stored.
 */
#pragma once

#include "app/core/clock.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/messages/messages_module.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::pages_test {

using testing::waitUntil;

// The routed app over a real database in a temporary folder and the fake service on a real socket, signed
// in as "u1", with the message feature's hooks installed as at module start.
class PagesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT ends SetUp at once; gtest then skips the test body but still runs TearDown,
    // where app may be null.
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(service.start(), 0u);
    service.state().issueTokens();
    installMessages(*hooks);
    // Calls back once, synchronously, and returns a default handle, so no later user change
    // arrives through this hook.
    hooks->watchCurrentUser = [](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
      callback(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("读者"), ""}});
      return WatchHandle();
    };
    auto storage = std::make_shared<StorageService>([root = dir.path()] { return root; });
    storage->initialize();
    auto database = testing::awaitTask(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.webHost = QStringLiteral("web.orvane.test");
    config.clientVersion = QStringLiteral("1.4.2+37");
    std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
    container.reset(createServiceContainer(
                        {appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
                         appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(secrets)})
                        .release());
    auto session = container->read(sessionStoreProvider);
    // Both writes are awaited so the window is built on a session that is already signed in.
    testing::awaitTask(session->saveTokens(service.state().accessToken, service.state().refreshToken));
    testing::awaitTask(session->setCurrentUserId(QStringLiteral("u1")));
    app = std::make_unique<RoutedApp>(container, SystemClock::instance());
    app->resize(900, 700);
    app->show();
  }
  // The window goes first, while the container, hooks and service still live; the other members
  // then fall in reverse order of declaration, the folder last.
  void TearDown() override { app.reset(); }

  AppRouter &router() { return *container->read(appRouterProvider); }

  // Gives null when no child of type W has this object name, so check the result before using it.
  template <class W>
  W *find(const QString &name) const {
    return app->findChild<W *>(name);
  }

  QTemporaryDir dir;
  testing::FakeService service{testing::FakeServiceState{}};
  ScopedFeatureHooks hooks;
  std::shared_ptr<ServiceContainer> container;
  std::unique_ptr<RoutedApp> app;
};

}  // namespace ovra::pages_test
