// The account screens in an app booted the way the app boots (real bootstrap, SQLite file, the fake
// service on loopback, the fake clock), reached through the real router and the shell's hooks.

#include "app/account/account_module.h"
#include "app/account/domain/auth/account_providers.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/account/ui/pages/account_screen_hooks.h"
#include "app/account/ui/pages/capacity_page.h"
#include "app/account/ui/pages/home_page.h"
#include "app/account/ui/pages/membership_page.h"
#include "app/account/ui/pages/profile_edit_page.h"
#include "app/account/ui/pages/profile_page.h"
#include "app/account/ui/pages/rights_page_frame.h"
#include "app/account/ui/views/clamped_label.h"
#include "app/account/ui/views/deactivate_account_dialog.h"
#include "app/account/ui/views/mine_account_header.h"
#include "app/account/ui/views/mine_rights_row.h"
#include "app/account/ui/views/rights_card.h"
#include "app/account/ui/views/sign_out_button.h"
#include "app/account/ui/views/signed_out_view.h"
#include "app/core/format.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/pages/mine/mine_page.h"
#include "app/shell/router/app_router.h"
#include "support/fake_service/await_task.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace ovra::account_screens_test {

// Every test gets its own booted container and a shown window. Pages are opened by location and
// found again by object name or type, and content that depends on a load has to be waited for.
class AccountScreensTest : public shell_test::BootedAppTest {
 protected:
  void SetUp() override {
    BootedAppTest::SetUp();
    // The hooks go in before the boot and before the window is built, so no page is created
    // without them.
    installAccountHooks(*hooks);
    installRightsHooks(*hooks);
    installSignOutHooks(*hooks);
    installAccountScreenHooks(*hooks);
    container = boot({std::nullopt, false});
    // A failed boot stops here with no window, and the test body is then skipped. TearDown still
    // runs, where resetting the empty pointers does nothing.
    ASSERT_TRUE(container);
    // The deleter does nothing, so this pointer does not own the container: the fixture's own
    // pointer does. The app therefore has to be destroyed before the container.
    app = std::make_unique<RoutedApp>(std::shared_ptr<ServiceContainer>(container.get(), [](ServiceContainer *) {}),
                                      clock);
    app->resize(1200, 800);
    app->show();
  }
  void TearDown() override {
    // The window goes first because its pointer does not keep the container alive, and the base
    // fixture is torn down last.
    app.reset();
    container.reset();
    BootedAppTest::TearDown();
  }

  // An account on the service, signed in through the app's auth service.
  void signIn(const QString &nickname, const QString &avatar,
              const QString &email = QStringLiteral("reader@example.com")) {
    const QString id = service.state().addAccount(email, QStringLiteral("password-1"), nickname);
    // The avatar is written straight into the service's account before the login, so that the
    // profile the app loads afterwards already carries it.
    service.state().accounts[id.toStdString()]["profile"]["avatarUrl"] = avatar.toStdString();
    auto [result, error] = shell_test::waitResult(
        container->read(authServiceProvider)->loginWithPassword(email, QStringLiteral("password-1")));
    ASSERT_FALSE(error);
    ASSERT_TRUE(result && result->isSuccess());
    // The provider may still hold the signed-out answer from before the login, so it is dropped
    // and read again. The wait needs both checks: hasValue() says the load has finished, the inner
    // has_value() says it found a user.
    container->invalidate(currentUserProvider);
    ASSERT_TRUE(waitUntil([&] {
      const auto state = container->read(currentUserProvider);
      return state.hasValue() && state.value().has_value();
    }));
  }

  std::shared_ptr<AppRouter> router() { return container->read(appRouterProvider); }
  // One round of events lets the navigation take effect, but content that loads later may not be
  // there yet. The result is whatever page the router shows, so callers cast it and check for
  // null.
  QWidget *open(const QString &location) {
    router()->go(location);
    QCoreApplication::processEvents();
    return router()->currentPage();
  }
  // Points into the toast host's current request, so use it at once and do not keep it across
  // another toast. Null when no toast is shown.
  const ToastRequest *toast() { return app->toastHost()->current() ? &*app->toastHost()->current() : nullptr; }
  // Takes the last request on the path whatever its method, so call it right after the PUT has
  // been counted. Without a request it gives a null json, on which value() throws.
  nlohmann::json lastProfileBody() {
    const auto requests = service.received(QStringLiteral("/user/profile"));
    return requests.isEmpty() ? nlohmann::json() : requests.back().json();
  }

  // Declared first and so destroyed last, after the app and the container that work with the
  // hooks.
  shell_test::ScopedHooks hooks;
  std::shared_ptr<ServiceContainer> container;
  std::unique_ptr<RoutedApp> app;
};

// The page object stays the same throughout. Signing in swaps its content from the signed-out view
// to the editor with no further navigation, which is why the test keeps one page pointer and reads
// content() anew.
TEST_F(AccountScreensTest, ProfileRouteFollowsTheCurrentUser) {
  auto *page = qobject_cast<ProfilePage *>(open(QStringLiteral("/account/profile")));
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<SignedOutPage *>(page->content()) != nullptr; }));
  EXPECT_EQ(page->content()->findChild<QLabel *>(QStringLiteral("app_bar_title"))->text(), QStringLiteral("个人资料"));

  signIn(QStringLiteral("小明"), QStringLiteral("preset:cloud"));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfileEditPage *>(page->content()) != nullptr; }));
  auto *editor = qobject_cast<ProfileEditPage *>(page->content());
  EXPECT_EQ(editor->state().chosenAvatar, QStringLiteral("preset:cloud"));
  // The mask depends on the length of the name: "reader" keeps two letters and gives "re***",
  // while the two-letter "ab" in the deactivation test keeps one and gives "a***", so a short name
  // is not shown whole.
  EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("profile_header_account"))->text(),
            QStringLiteral("re***@example.com"));
}

// Walks one edit from the mine page and back: the header opens the editor, an unchanged form sends
// nothing, a changed one sends a single PUT, and the mine page then shows the new name.
TEST_F(AccountScreensTest, SavingAProfileSendsOnlyWhatChangedAndUpdatesTheMineHeader) {
  signIn(QStringLiteral("小明"), QStringLiteral("preset:cloud"));
  auto *mine = qobject_cast<MinePage *>(open(QStringLiteral("/mine")));
  ASSERT_TRUE(mine);
  ASSERT_TRUE(waitUntil([&] { return mine->findChild<MineAccountHeader *>() != nullptr; }));
  MineAccountHeader *header = mine->findChild<MineAccountHeader *>();
  EXPECT_EQ(header->displayName(), QStringLiteral("小明"));

  QTest::mouseClick(header, Qt::LeftButton);
  auto *page = qobject_cast<ProfilePage *>(router()->currentPage());
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfileEditPage *>(page->content()) != nullptr; }));
  auto *editor = qobject_cast<ProfileEditPage *>(page->content());
  auto *save = editor->findChild<QPushButton *>(QStringLiteral("profile-save-button"));
  EXPECT_FALSE(save->isEnabled());
  // Called directly because a disabled button ignores clicks. This shows that submit() itself also
  // stops when there is no change.
  editor->submit();  // nothing changed: nothing is sent
  QCoreApplication::processEvents();
  EXPECT_EQ(service.count("PUT", QStringLiteral("/user/profile")), 0);

  // Spaces around the same name are no change; the avatar back to the default is.
  editor->findChild<QLineEdit *>(QStringLiteral("profile-nickname-field"))->setText(QStringLiteral("  小明 "));
  EXPECT_FALSE(save->isEnabled());
  QTest::mouseClick(editor->findChild<QWidget *>(QStringLiteral("avatar-preset-default")), Qt::LeftButton);
  EXPECT_TRUE(save->isEnabled());
  editor->findChild<QLineEdit *>(QStringLiteral("profile-nickname-field"))->setText(QStringLiteral(" 小明同学 "));
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return service.count("PUT", QStringLiteral("/user/profile")) == 1; }));
  // The default avatar travels as an empty string, not as a missing key, which would read as "?"
  // here. The nickname typed with spaces on both sides arrives trimmed.
  EXPECT_EQ(lastProfileBody().value("avatar", "?"), "");
  EXPECT_EQ(lastProfileBody().value("nickname", "?"), "小明同学");

  // Compares pointers: saving returns to the very page the edit started from, not to a newly built
  // one.
  ASSERT_TRUE(waitUntil([&] { return router()->currentPage() == mine; }));
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->message, QStringLiteral("个人资料已更新"));
  EXPECT_EQ(toast()->tone, AppNoticeKind::success);
  // The reload may rebuild the mine page's content, header included: whichever header is shown.
  EXPECT_TRUE(waitUntil([&] {
    auto *shown = mine->findChild<MineAccountHeader *>();
    // A replaced header can stay among the children until its deferred deletion runs, so finding
    // one is not enough. It must also be visible within the page and carry the new name.
    return shown && shown->isVisibleTo(mine) && shown->displayName() == QStringLiteral("小明同学");
  }));
}

TEST_F(AccountScreensTest, AnImageAddressIsKeptWhenOnlyTheNicknameChanges) {
  const QString image = QStringLiteral("https://cdn.example.invalid/a.png");
  signIn(QStringLiteral("Zoe"), image);
  auto *page = qobject_cast<ProfilePage *>(open(QStringLiteral("/account/profile")));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfileEditPage *>(page->content()) != nullptr; }));
  auto *editor = qobject_cast<ProfileEditPage *>(page->content());
  // No choice is marked for an address the user already had.
  for (auto *button : editor->findChildren<QAbstractButton *>())
    EXPECT_FALSE(button->objectName().startsWith(QStringLiteral("avatar-preset-")) && button->isChecked())
        << button->objectName().toStdString();
  editor->findChild<QLineEdit *>(QStringLiteral("profile-nickname-field"))->setText(QStringLiteral("Zoey"));
  editor->submit();
  ASSERT_TRUE(waitUntil([&] { return service.count("PUT", QStringLiteral("/user/profile")) == 1; }));
  // The address goes out unchanged although only the nickname was edited. A missing key would read
  // as "?" and a reset avatar as an empty string, so the comparison tells both from a kept
  // address.
  EXPECT_EQ(lastProfileBody().value("avatar", "?"), image.toStdString());
}

// A refused save leaves the user where they were: the choice is kept, the page is no longer busy,
// the error is visible and the router has not moved, so the form can be sent again.
TEST_F(AccountScreensTest, AFailedSaveKeepsTheInputsAndShowsTheError) {
  signIn(QStringLiteral("小明"), QString());
  auto *page = qobject_cast<ProfilePage *>(open(QStringLiteral("/account/profile")));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfileEditPage *>(page->content()) != nullptr; }));
  auto *editor = qobject_cast<ProfileEditPage *>(page->content());
  service.script("PUT", QStringLiteral("/user/profile"),
                 testing::FakeReply::json(400, {{"message", "昵称包含不允许的字符"}, {"code", "VALIDATION_ERROR"}}));
  // The account has no avatar, so this choice is the change that makes submit() send a request at
  // all.
  editor->choose(QStringLiteral("preset:bolt"));
  editor->submit();
  ASSERT_TRUE(waitUntil([&] { return editor->state().error.has_value(); }));
  EXPECT_FALSE(editor->state().busy);
  EXPECT_EQ(editor->state().chosenAvatar, QStringLiteral("preset:bolt"));
  EXPECT_TRUE(editor->findChild<QLabel *>(QStringLiteral("profile_error"))->isVisibleTo(editor));
  EXPECT_EQ(router()->currentPage(), page);
}

TEST_F(AccountScreensTest, TheMinePageAsksForThePasswordWithTheAccountsDialog) {
  signIn(QStringLiteral("小明"), QString(), QStringLiteral("ab@x.com"));
  std::optional<QString> sent;
  // Replaces the installed hook for this test, so the password is caught exactly as the page
  // passes it on and the answer is a failure. The lambda writes to a local variable, so the task
  // has to finish before the test returns.
  hooks->deactivateAccount = [&sent](ServiceContainer &, QString password) -> QCoro::Task<Result<void>> {
    sent = password;
    co_return Failure(AppError::create(AppErrorCode::serverError, QStringLiteral("服务暂时不可用")));
  };
  auto *mine = qobject_cast<MinePage *>(open(QStringLiteral("/mine")));
  ASSERT_TRUE(mine);
  // The call runs until its dialog is open and then waits, so the dialog can be looked up on the
  // next line. The task is awaited only after the confirm click; awaiting it earlier would wait
  // for an answer nobody gives.
  auto running = mine->confirmDeactivation();
  auto *dialog = app->window()->findChild<DeactivateAccountDialog *>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<ClampedLabel *>(QStringLiteral("deactivate_account_label"))->fullText(),
            QStringLiteral("a***@x.com"));
  // Three spaces count as a password: they are enough to confirm, and they reach the hook
  // untrimmed.
  dialog->findChild<QLineEdit *>(QStringLiteral("deactivatePasswordField"))->setText(QStringLiteral("   "));
  dialog->findChild<QCheckBox *>(QStringLiteral("deactivate_acknowledge"))->setChecked(true);
  QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("deactivate_confirm_button")), Qt::LeftButton);
  testing::awaitTask(std::move(running));
  EXPECT_EQ(sent, QStringLiteral("   "));
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->tone, AppNoticeKind::error);
}

// Runs with nobody signed in: the home, membership and capacity pages must all open without a
// user.
TEST_F(AccountScreensTest, RightsRoutesShowTheirPages) {
  auto *home = open(QStringLiteral("/home"));
  ASSERT_TRUE(qobject_cast<HomePage *>(home));
  ASSERT_TRUE(home->findChild<RightsCard *>());
  EXPECT_TRUE(home->findChild<QLineEdit *>(QStringLiteral("home_link_input")));
  QTest::mouseClick(home->findChild<QWidget *>(QStringLiteral("home_mine_button")), Qt::LeftButton);
  EXPECT_EQ(router()->currentLocation(), QStringLiteral("/mine"));

  auto *membership = qobject_cast<MembershipPage *>(open(QStringLiteral("/membership?section=capacity")));
  ASSERT_TRUE(membership);
  EXPECT_TRUE(membership->findChild<QWidget *>(QStringLiteral("MembershipStatusCard")));
  // Only the end of the refresh is checked, not what it brought. Without a user it still must not
  // leave the page refreshing for ever.
  membership->frame()->startRefresh();
  EXPECT_TRUE(waitUntil([&] { return !membership->frame()->isRefreshing(); }, true));

  auto *capacity = qobject_cast<CapacityPage *>(open(QStringLiteral("/capacity")));
  ASSERT_TRUE(capacity);
  EXPECT_TRUE(capacity->findChild<QWidget *>(QStringLiteral("CapacityUsageSection")));
  capacity->frame()->startRefresh();
  EXPECT_TRUE(waitUntil([&] { return !capacity->frame()->isRefreshing(); }, true));
}

// The same card is watched from start to end. It is not opened again after the sign-in, so its new
// look has to come from the providers it follows.
TEST_F(AccountScreensTest, RightsCardFollowsTheEntitlements) {
  auto *home = open(QStringLiteral("/home"));
  auto *card = home->findChild<RightsCard *>();
  ASSERT_TRUE(card);
  // Signed out, on the built-in configuration.
  ASSERT_TRUE(waitUntil([&] { return card->look().title == QStringLiteral("免费用户"); }));
  EXPECT_EQ(card->look().line, QStringLiteral("容量 100 TB · 同时下载 3 个"));
  EXPECT_STREQ(card->look().icon, "sparkles");

  // A stored active VIP membership without any statement from the service: the tier, never a figure.
  signIn(QStringLiteral("小明"), QString());
  Membership vip;
  vip.id = QStringLiteral("m-1");
  // The id was given out by the service when the account was added, so it is read back here. A
  // membership stored under another id would not belong to the signed-in user.
  vip.userId = container->read(currentUserProvider).value()->id;
  vip.tier = MembershipTier::vip;
  vip.status = MembershipStatus::active;
  vip.source = MembershipSource::purchase;
  vip.expireAt = QDateTime::currentDateTimeUtc().addDays(30);
  auto [saved, error] = shell_test::waitResult(container->read(membershipRepositoryProvider)->saveMembership(vip));
  ASSERT_TRUE(saved && saved->isSuccess());
  // Storing the row is not enough to move the card. The service's cached result is dropped first
  // and the provider second, so that the new calculation reads the row; the other way round it
  // could start from the old cache.
  container->read(membershipServiceProvider)->invalidateEntitlementsCache();
  container->invalidate(entitlementsProvider);
  ASSERT_TRUE(waitUntil([&] { return card->look().title == QStringLiteral("VIP 会员"); }));
  EXPECT_EQ(card->look().line, QStringLiteral("容量 -- · 同时下载 -- 个"));
  EXPECT_STREQ(card->look().icon, "crown");
  EXPECT_TRUE(card->findChild<QWidget *>(QStringLiteral("rights_card_manage"))->isVisibleTo(card));

  auto *mine = open(QStringLiteral("/mine"));
  // The row is looked up on every round because it may not exist yet when the page opens. The
  // expected date is formatted from the stored expiry, so the text holds on whatever day the test
  // runs.
  ASSERT_TRUE(waitUntil([&] {
    auto *row = mine->findChild<MineRightsRow *>();
    return row && row->look().gold &&
           row->look().text == QStringLiteral("VIP 会员 · ") + Format::date(*vip.expireAt) + QStringLiteral(" 到期");
  }));
  QTest::mouseClick(mine->findChild<MineRightsRow *>(), Qt::LeftButton);
  EXPECT_EQ(router()->currentLocation(), QStringLiteral("/membership"));
}

TEST_F(AccountScreensTest, DeactivationFromTheMinePage) {
  signIn(QStringLiteral("小明"), QString());
  auto *mine = qobject_cast<MinePage *>(open(QStringLiteral("/mine")));
  ASSERT_TRUE(mine);
  // Runs one deactivation from opening the dialog to its result. It confirms with the Return key
  // in the password field, where the test with the replaced hook clicks the button. The second run
  // looks the dialog up by type again, so the first one must be gone by then.
  const auto deactivateWith = [&](const QString &password) {
    auto running = mine->confirmDeactivation();
    auto *dialog = app->window()->findChild<DeactivateAccountDialog *>();
    EXPECT_TRUE(dialog);
    if (!dialog) return;
    dialog->findChild<QLineEdit *>(QStringLiteral("deactivatePasswordField"))->setText(password);
    dialog->findChild<QCheckBox *>(QStringLiteral("deactivate_acknowledge"))->setChecked(true);
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("deactivatePasswordField")), Qt::Key_Return);
    testing::awaitTask(std::move(running));
  };

  // A wrong password costs nothing: the user gets an error, the page stays signed in and the
  // service keeps the session.
  deactivateWith(QStringLiteral("wrong-password"));
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->tone, AppNoticeKind::error);
  EXPECT_TRUE(waitUntil([&] { return mine->presence() == UserPresence::signedIn; }));
  EXPECT_FALSE(service.state().sessionUserId.isEmpty());

  deactivateWith(QStringLiteral("password-1"));
  ASSERT_TRUE(toast());
  EXPECT_EQ(toast()->message, QStringLiteral("账号已注销，期待下次再见"));
  EXPECT_EQ(toast()->tone, AppNoticeKind::success);
  EXPECT_TRUE(waitUntil([&] { return mine->presence() == UserPresence::signedOut; }));
  // Deactivation does not navigate. The same page stays open and changes to its signed-out state.
  EXPECT_EQ(router()->currentPage(), mine);
}

// The nickname input keeps whole characters and one line, whatever is typed or pasted.
TEST(ProfileNicknameTest, TwentyCharactersOnOneLine) {
  User user;
  user.id = QStringLiteral("u-1");
  user.nickname = QStringLiteral("小明");
  // No app is booted and the services are left empty. That works because the one submit() below
  // stops at the empty nickname, before any service is needed.
  ProfileEditPage page(user, ProfilePageServices{});
  auto *input = page.findChild<QLineEdit *>(QStringLiteral("profile-nickname-field"));
  input->setText(QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
  // Puts the cursor at the end without selecting, so that insert() adds a 21st character the way
  // typing would instead of replacing text.
  input->end(false);
  input->insert(QStringLiteral("多"));
  EXPECT_EQ(page.state().nickname, QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
  // A twentieth character made of several code points is kept whole or not at all.
  input->setText(QStringLiteral("一二三四五六七八九十一二三四五六七八九👩‍👩‍👧多"));
  // Nineteen ideographs and the family emoji make 20 characters, so only the last ideograph is
  // dropped. The emoji alone is five code points and eight UTF-16 units, 27 units in all; a cut at
  // 20 units would leave half a surrogate pair.
  EXPECT_EQ(page.state().nickname,
            QStringLiteral("一二三四五六七八九十一二三四五六七八九👩‍👩‍👧"));
  input->clear();
  input->insert(QStringLiteral("新\r\n名\t字"));
  // Line breaks and tabs are removed, not turned into spaces, so the three ideographs close up.
  EXPECT_EQ(page.state().nickname, QStringLiteral("新名字"));
  EXPECT_EQ(page.state().displayName(), QStringLiteral("新名字"));
  input->clear();
  // The placeholder is for display only: the nickname itself stays empty, and submit() refuses it.
  EXPECT_EQ(page.state().displayName(), QStringLiteral("你的昵称"));
  page.submit();
  EXPECT_EQ(page.state().error, QStringLiteral("昵称不能为空"));
}

}  // namespace ovra::account_screens_test
