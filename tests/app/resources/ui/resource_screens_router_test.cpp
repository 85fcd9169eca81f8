// The resource and vault screens through the real router: a container over a real database with the
// user's rows, the fake service on loopback, the screens' hooks installed as the app module installs them.

#include "app/resources/resources_test_fixture.h"

#include "app/core/config/config_service.h"
#include "app/core/storage_service.h"
#include "app/data/core_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/resources_module.h"
#include "app/resources/ui/add_resource_page.h"
#include "app/resources/ui/cloud_page.h"
#include "app/resources/ui/resource_folder_page.h"
#include "app/resources/ui/vault_page.h"
#include "app/resources/ui/vault_password_page.h"
#include "app/resources/ui/vault_unlock_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace ovra::restest {
namespace {

// Signs u1 in, stores two resources for that user, and puts a container and router over the
// fixture's database and fake service. r1 is an ordinary resource and r2 a vaulted one, and the
// tests tell the cloud side from the vault side by these two ids. The tests drive the router by
// location and read results back from the pages it shows.
class ResourceScreensTest : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    // The hooks go in before the container is created and the router is read, so whatever is built
    // from them later finds them set. Replacing the user watch after installResources makes the
    // stub below the one that stays.
    hooks = std::make_unique<ScopedFeatureHooks>();
    installResources(**hooks);
    (*hooks)->watchCurrentUser = [](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
      // The callback runs once, at once, with a fixed signed-in user, and the returned handle
      // watches nothing. The id must be the one in the secure store below, or the shell and the
      // session would disagree about whose rows to show.
      callback(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("u"), ""}});
      return WatchHandle();
    };
    signIn();
    // The 3 is r1's file count, which the folder page must later list. The tests build their
    // magnet links from the same hashOf(1) and hashOf(2), so a parsed link leads back to these
    // rows.
    storeLocal(QStringLiteral("r1"), hashOf(1), 10, 3, QStringLiteral("合集"));
    storeLocal(QStringLiteral("r2"), hashOf(2), 20, 1, QStringLiteral("影片.mkv"));
    // storeLocal is given no vault flag, so it is set by hand. This single flagged row is the
    // vault count of 1 that the unlock page reports.
    exec(QStringLiteral("UPDATE resources SET vault_flag = 1 WHERE id = 'r2'"));

    auto storage = std::make_shared<StorageService>([this] { return dir.path() + QStringLiteral("/app"); });
    storage->initialize();
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.0.0+1");
    auto store = std::make_shared<MemorySecureStore>();
    // The user id and the token are stored before the container exists, so the first read of the
    // session already finds them. The token is the one the fake service holds.
    awaitTask(store->write(QString::fromLatin1(SessionStore::kCurrentUserIdKey), QStringLiteral("u1")));
    awaitTask(store->write(QStringLiteral("auth_token"), service.state().accessToken));
    // The test keeps the same store object that the container gets, so it can look directly at
    // what the vault code has or has not written.
    secretStore = store;
    container = createServiceContainer(
        {appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
         appDatabaseProvider.overrideWith(db), secureStoreProvider.overrideWith(secretStore)});
    router = container->read(appRouterProvider);
    // The view is really shown, because the dialog check below asks isVisible, which stays false
    // inside a hidden window.
    router->view()->resize(1000, 760);
    router->view()->show();
  }
  void TearDown() override {
    // The test lets go of the router before the container it was read from, and of both before the
    // hooks. The base teardown comes last, since the container works on the fixture's database and
    // service.
    router.reset();
    container.reset();
    hooks.reset();
    ResourcesFixture::TearDown();
  }

  // Waits for the current page to be a Page or to contain one, and returns null when the wait runs
  // out, so callers check the result before using it. The lookup starts afresh on each poll
  // because a navigation may replace the page in between.
  template <class Page>
  Page *shown() {
    Page *page = nullptr;
    waitUntil([&] {
      page = router->currentPage() ? router->currentPage()->findChild<Page *>() : nullptr;
      // findChild looks only at descendants, so a page that is itself the wanted type needs this
      // cast.
      if (!page && router->currentPage()) page = qobject_cast<Page *>(router->currentPage());
      return page != nullptr;
    });
    return page;
  }

  std::unique_ptr<ScopedFeatureHooks> hooks;
  std::shared_ptr<SecureStore> secretStore;
  std::unique_ptr<ServiceContainer> container;
  std::shared_ptr<AppRouter> router;
};

TEST_F(ResourceScreensTest, CloudFolderAndAddPagesAreReachable) {
  router->go(QStringLiteral("/cloud"));
  CloudPage *cloud = shown<CloudPage>();
  ASSERT_NE(cloud, nullptr);
  // The vaulted resource stays out of the cloud list.
  ASSERT_TRUE(waitUntil([&] { return cloud->model().resources().size() == 1; }));
  EXPECT_EQ(cloud->model().resources()[0].id, QStringLiteral("r1"));

  // A link the user owns parses at once; the add page gives way to the resource's page.
  const QString link = QStringLiteral("magnet:?xt=urn:btih:") + hashOf(1);
  // The link has its own question mark, colons and equals sign, so it is percent-encoded to travel
  // as one query value.
  router->go(QStringLiteral("/cloud/add?link=") + QString::fromLatin1(QUrl::toPercentEncoding(link)) +
             QStringLiteral("&parse=1"));
  // The location is first the add page and changes once the link has been resolved, so the test
  // waits for the final location instead of reading it straight after go.
  ASSERT_TRUE(waitUntil([&] { return router->currentLocation() == QStringLiteral("/cloud/resource/r1"); }))
      << router->currentLocation().toStdString();
  ResourceFolderPage *folder = shown<ResourceFolderPage>();
  ASSERT_NE(folder, nullptr);
  // The page appears before its folder has been read, and folder() is null until then.
  ASSERT_TRUE(waitUntil([&] { return folder->selection().folder() != nullptr; }));
  EXPECT_EQ(folder->selection().folder()->detail.files.size(), 3u);

  // Without "parse=1" the page only fills its input.
  router->go(QStringLiteral("/cloud/add?link=") + QString::fromLatin1(QUrl::toPercentEncoding(link)) +
             QStringLiteral("&parse=0"));
  AddResourcePage *add = shown<AddResourcePage>();
  ASSERT_NE(add, nullptr);
  // The predicate is never true, so the full 200 ms pass. That gives an unwanted parse time to
  // start before busy() is checked.
  waitUntil([] { return false; }, 200);
  EXPECT_FALSE(add->busy());
  EXPECT_TRUE(add->recognisedLink().has_value());
  // Ten characters are exactly "/cloud/add", so the comparison leaves out the query.
  EXPECT_EQ(router->currentLocation().left(10), QStringLiteral("/cloud/add"));
}

TEST_F(ResourceScreensTest, AVaultedResourceOnlyOpensBehindTheGate) {
  const QString link = QStringLiteral("magnet:?xt=urn:btih:") + hashOf(2);
  router->go(QStringLiteral("/cloud/add?link=") + QString::fromLatin1(QUrl::toPercentEncoding(link)) +
             QStringLiteral("&parse=1"));
  // The same parse that took r1 to its cloud page takes r2 to a vault location, because the row is
  // flagged.
  ASSERT_TRUE(waitUntil([&] { return router->currentLocation() == QStringLiteral("/vault/resource/r2"); }))
      << router->currentLocation().toStdString();
  EXPECT_NE(shown<VaultUnlockPage>(), nullptr);
  // shown has already waited for the gate, so looking for the resource page without another wait
  // is enough here.
  EXPECT_EQ(router->currentPage()->findChild<VaultResourcePage *>(), nullptr);

  // Its cloud folder page shows the gate too while the vault is locked.
  router->go(QStringLiteral("/cloud/resource/r2"));
  ResourceFolderPage *folder = shown<ResourceFolderPage>();
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(waitUntil([&] { return folder->findChild<VaultUnlockPage *>() != nullptr; }));
}

TEST_F(ResourceScreensTest, VaultWithoutPasswordSetsUpInPlace) {
  router->go(QStringLiteral("/vault"));
  VaultUnlockPage *unlock = shown<VaultUnlockPage>();
  ASSERT_NE(unlock, nullptr);
  // The texts depend on whether a password is set and on how many resources are vaulted, so they
  // are read only after loading ends. No password with one vaulted resource gives the restore
  // wording checked below.
  ASSERT_TRUE(waitUntil([&] { return !unlock->state().loading(); }, 8000));
  EXPECT_FALSE(unlock->state().passwordSet());
  EXPECT_EQ(unlock->state().vaultCount(), 1);
  EXPECT_EQ(unlock->state().texts().title, QStringLiteral("恢复保险箱"));
  EXPECT_EQ(unlock->state().texts().button, QStringLiteral("设置密码并恢复"));

  // Different confirmation: nothing stored.
  awaitTask(unlock->state().submit(QStringLiteral("123456"), QStringLiteral("123457")));
  EXPECT_EQ(unlock->state().errorText(), QStringLiteral("两次输入的密码不一致"));
  EXPECT_FALSE(awaitTask(secretStore->read(QStringLiteral("vault_password_hash"))).has_value());

  // The matching pair goes through the same submit as the failed one, so the earlier error does
  // not block a second try. Success both sets the password and unlocks the session.
  awaitTask(unlock->state().submit(QStringLiteral("123456"), QStringLiteral("123456")));
  EXPECT_TRUE(container->read(vaultSessionProvider)->isUnlocked());
  // The list shows in place, without a navigation.
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/vault"));
  EXPECT_NE(shown<VaultPage>(), nullptr);

  router->go(QStringLiteral("/vault/password"));
  EXPECT_NE(shown<VaultPasswordSettingsPage>(), nullptr);
}

TEST_F(ResourceScreensTest, UnlockModeKeepsTheSessionLockedOnAWrongPassword) {
  // The password is set through the service before the page opens, so the page asks for it instead
  // of offering to set one up.
  ASSERT_TRUE(
      awaitTask(container->read(vaultPasswordServiceProvider)->setPassword(QStringLiteral("123456"))).isSuccess());
  router->go(QStringLiteral("/vault/unlock"));
  VaultUnlockPage *unlock = shown<VaultUnlockPage>();
  ASSERT_NE(unlock, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !unlock->state().loading(); }));
  EXPECT_EQ(unlock->state().texts().title, QStringLiteral("进入保险箱"));
  // submit takes the password as an argument and is called directly, so the field is filled
  // separately. The check further down shows that a wrong password leaves the typed text in place.
  unlock->passwordField()->setText(QStringLiteral("000000"));
  awaitTask(unlock->state().submit(QStringLiteral("000000"), {}));
  EXPECT_EQ(unlock->state().errorText(), QStringLiteral("密码不正确"));
  EXPECT_FALSE(container->read(vaultSessionProvider)->isUnlocked());
  EXPECT_EQ(unlock->passwordField()->text(), QStringLiteral("000000"));

  // After the wrong attempt the right password still unlocks, and here success also moves from
  // /vault/unlock to /vault. The confirmation is empty because a password already exists.
  awaitTask(unlock->state().submit(QStringLiteral("123456"), {}));
  EXPECT_TRUE(container->read(vaultSessionProvider)->isUnlocked());
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/vault"));
  // A sign-out (the user-scoped reset) locks it again.
  featureHooks().resetUserScopedState(*container);
  EXPECT_FALSE(container->read(vaultSessionProvider)->isUnlocked());
}

// The folder page's own vault button: confirming moves the resource in and says so; with the vault locked
// the files then sit behind the gate.
TEST_F(ResourceScreensTest, TheFolderPageMovesItsResourceIntoTheVault) {
  router->go(QStringLiteral("/cloud/resource/r1"));
  ResourceFolderPage *folder = shown<ResourceFolderPage>();
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(waitUntil([&] { return folder->selection().folder() != nullptr; }));
  auto *toggle = folder->findChild<QAbstractButton *>(QStringLiteral("folder_vault_action"));
  ASSERT_NE(toggle, nullptr);
  toggle->click();
  QDialog *dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // The dialog is searched from the window, not from the folder page, and must be visible as
    // well as present before its button is clicked.
    dialog = router->view()->window()->findChild<QDialog *>(QStringLiteral("confirm_dialog"));
    return dialog && dialog->isVisible();
  }));
  dialog->findChild<QAbstractButton *>(QStringLiteral("confirm_dialog_accept"))->click();
  EXPECT_TRUE(waitUntil([&] {
    // Searching the widgets of the whole application finds the notice whichever window holds it.
    for (QWidget *widget : QApplication::allWidgets()) {
      auto *label = qobject_cast<QLabel *>(widget);
      if (label && label->text() == QStringLiteral("已加入保险箱")) return true;
    }
    return false;
  })) <<
      [] {
        // The streamed part is evaluated only when the expectation fails. It then lists the
        // visible label texts, which shows what was on screen in place of the notice.
        QStringList texts;
        for (QWidget *widget : QApplication::allWidgets())
          if (auto *label = qobject_cast<QLabel *>(widget); label && label->isVisible()) texts << label->text();
        return texts.join(u'|').toStdString();
      }();
  // With the vault locked, the resource's files now sit behind the gate.
  EXPECT_TRUE(waitUntil([&] { return folder->findChild<VaultUnlockPage *>() != nullptr; }));
}

}  // namespace
}  // namespace ovra::restest
