// The invites page reached through the real router over the fake service and a real database: the code
// card's buttons open the QR sheet, and a pull to refresh reads each value again.
#include "app/growth/ui/invites/invites_page.h"
#include "app/core/clock.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/storage_service.h"
#include "app/growth/growth_test_fixture.h"
#include "app/growth/ui/invites/invite_clipboard_prompt.h"
#include "app/growth/ui/invites/invite_hooks.h"
#include "app/growth/ui/invites/invite_poster.h"
#include "app/growth/ui/invites/invite_qr_sheet.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/pill_button.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTemporaryDir>

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::waitUntil;

// Builds the whole app signed in, with real storage and database in a temporary folder and only
// the service and the secret store replaced. Tests find widgets by object name and count the
// requests that reach the service.
class InvitesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(service.start(), 0u);
    // The service has to know the tokens before they are saved in the session below, or signed-in
    // requests would not match.
    service.state().issueTokens();
    installInviteHooks(*hooks);
    auto storage = std::make_shared<StorageService>([root = dir.path()] { return root; });
    // The database folder is asked for on the next line, so the storage is set up first.
    storage->initialize();
    auto database = awaitTask(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.0.0");
    // Declared with the base type, so the override gets the pointer type of the interface and not
    // of the memory store.
    std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
    container.reset(createServiceContainer(
                        {appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
                         appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(secrets)})
                        .release());
    auto session = container->read(sessionStoreProvider);
    // The session is filled before the app is built, so the app starts with a signed-in user.
    awaitTask(session->saveTokens(service.state().accessToken, service.state().refreshToken));
    awaitTask(session->setCurrentUserId(QStringLiteral("u1")));
    app = std::make_unique<RoutedApp>(container, SystemClock::instance());
    app->resize(900, 800);
    app->show();
  }
  // The app goes before the other members, since its widgets work with the container and the
  // service.
  void TearDown() override { app.reset(); }

  template <class W>
  W *find(const QString &name) const {
    // Searches the whole widget tree and gives null while the widget isn't there, which the waits
    // below use as their condition.
    return app->findChild<W *>(name);
  }
  int requests(const char *method, const char *path) const { return service.count(method, QString::fromLatin1(path)); }

  // Members are destroyed from the last to the first, so the service, the hooks and the folder
  // outlive the fixture's hold on the container and the app. Keep this order when adding a field.
  QTemporaryDir dir;
  testing::FakeService service{testing::FakeServiceState{}};
  ScopedFeatureHooks hooks;
  std::shared_ptr<ServiceContainer> container;
  std::unique_ptr<RoutedApp> app;
};

TEST_F(InvitesPageTest, theCodeCardOpensTheQrSheetAndRefreshReadsEverythingAgain) {
  container->read(appRouterProvider)->go(QStringLiteral("/invites"));
  // Code, button and record are all awaited because they depend on separate reads. A read still
  // open here could arrive after the log is cleared and spoil the counts.
  ASSERT_TRUE(waitUntil([this] {
    auto *code = find<QLabel>(QStringLiteral("invite_code_text"));
    return code && code->text() == QStringLiteral("OVRA8K2Q") && find<PillButton>(QStringLiteral("invite_qr_share")) &&
           find<QWidget>(QStringLiteral("invite_record_inv-1"));
  }));
  EXPECT_EQ(find<QLabel>(QStringLiteral("invite_code_hint"))->text(),
            QStringLiteral("好友扫码下载安装后，登录即自动绑定邀请码；奖励由服务端自动发放。"));
  ASSERT_NE(find<PillButton>(QStringLiteral("invite_copy_link")), nullptr);

  find<PillButton>(QStringLiteral("invite_qr_share"))->click();
  ASSERT_TRUE(waitUntil([this] { return find<InviteQrSheet>(QStringLiteral("invite_qr_sheet")) != nullptr; }));
  auto *sheet = find<InviteQrSheet>(QStringLiteral("invite_qr_sheet"));
  // The accessible name carries the encoded link, so the link is checked without decoding the
  // image.
  EXPECT_EQ(sheet->poster()->qrCode()->accessibleName(), QStringLiteral("邀请二维码：https://orvane.test/i/OVRA8K2Q"));
  sheet->findChild<QAbstractButton *>(QStringLiteral("invite_qr_close"))->click();
  // The sheet is not removed within the click. From here on the pointer above must not be used.
  ASSERT_TRUE(waitUntil([this] { return find<InviteQrSheet>(QStringLiteral("invite_qr_sheet")) == nullptr; }));

  service.clearReceived();
  auto *page = find<InvitesPage>(QStringLiteral("invites_page"));
  ASSERT_NE(page, nullptr);
  awaitTask(page->refresh());
  // Once by the refresh, once by the records rebuilt after it; the summary and the code once each.
  ASSERT_TRUE(waitUntil([this] {
    // This wait ends the moment the counts match, so it can't notice one read too many. That is
    // why the counts are checked again after a pause.
    return requests("GET", "/invites") == 2 && requests("GET", "/growth/invite-code") == 1 &&
           requests("GET", "/invites/summary") == 1;
  }));
  // Settled: nothing more arrives.
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(requests("GET", "/invites"), 2);
  EXPECT_EQ(requests("GET", "/invites/summary"), 1);
  EXPECT_EQ(requests("GET", "/growth/invite-code"), 1);
}

TEST_F(InvitesPageTest, aPushedPageLeadsBackToWhereItWasOpenedFrom) {
  const auto router = container->read(appRouterProvider);
  // Read from the router and not written out, so the test doesn't depend on which page the app
  // starts with.
  const QString origin = router->currentLocation();
  // Pushed on top of the current page, unlike go in the test before, so the back button has a page
  // to return to.
  router->pushPage(QStringLiteral("/invites"));
  ASSERT_TRUE(waitUntil([this] { return find<InvitesPage>(QStringLiteral("invites_page")) != nullptr; }));
  auto *back =
      find<InvitesPage>(QStringLiteral("invites_page"))->findChild<QAbstractButton *>(QStringLiteral("back_button"));
  ASSERT_NE(back, nullptr);
  back->click();
  ASSERT_TRUE(waitUntil([&] { return router->currentLocation() == origin; }));
}

// Scans twice with the same clipboard: first without consent, when nothing may happen, then with
// consent and an active window, followed through to the bind request.
TEST_F(InvitesPageTest, theClipboardIsAskedAboutOnlyAfterConsentAndInAnActiveWindow) {
  QGuiApplication::clipboard()->setText(QStringLiteral("朋友的邀请 https://orvane.test/i/ab12cd 打开即可"));
  const auto scanDone = [this] {
    return awaitTask(container->read(secureStoreProvider)->read(QStringLiteral("pending_invite_clipboard_scan_done")));
  };
  // A dialog that is closed but not yet deleted is still a top-level widget, so only a visible one
  // counts.
  const auto prompt = [] {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *dialog = qobject_cast<InviteCodePromptDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    // The cast gives both returns the same type. A bare nullptr would stop the lambda's return
    // type from being deduced.
    return static_cast<InviteCodePromptDialog *>(nullptr);
  };
  featureHooks().scanInviteClipboard(app.get(), *container);
  QCoreApplication::processEvents();
  EXPECT_EQ(prompt(), nullptr);
  // A scan held back for lack of consent leaves no mark, or the later scan would take the work as
  // done.
  EXPECT_EQ(scanDone(), std::nullopt);

  container->setState(consentedStartFlag, true);
  QApplication::setActiveWindow(app.get());
  // The window system reports activation through the event loop, so the scan has to wait for it.
  ASSERT_TRUE(waitUntil([this] { return app->isActiveWindow(); }));
  featureHooks().scanInviteClipboard(app.get(), *container);
  ASSERT_TRUE(waitUntil([&] { return prompt() != nullptr; }));
  // The link holds the code in lower case, and the prompt shows it in capitals.
  EXPECT_EQ(prompt()->findChild<QLabel *>(QStringLiteral("invite_clipboard_text"))->text(),
            QStringLiteral("是否绑定邀请码 AB12CD？"));
  // The mark is already there while the question is open, so it doesn't depend on the user's
  // answer.
  EXPECT_EQ(scanDone(), std::optional<QString>(QStringLiteral("1")));
  // Showing the prompt sends nothing. Only the button's click binds.
  EXPECT_EQ(requests("POST", "/growth/invite/bind"), 0);
  prompt()->findChild<QPushButton *>(QStringLiteral("invite_clipboard_bind"))->click();
  ASSERT_TRUE(waitUntil([this] { return requests("POST", "/growth/invite/bind") == 1; }));
  EXPECT_EQ(service.received(QStringLiteral("/growth/invite/bind")).first().json().value("code", std::string()),
            "AB12CD");
}

}  // namespace
}  // namespace ovra
