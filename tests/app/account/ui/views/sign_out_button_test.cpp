// The mine page's sign-out control in a booted container: what it asks, what it resets and what it says.
#include "app/account/ui/views/sign_out_button.h"
#include "app/account/domain/auth/account_providers.h"
#include "app/account/domain/auth/user.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/data/daos/users_dao.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/notice/app_toast.h"

#include <QApplication>
#include <QPushButton>

namespace ovra {
namespace {

// Stands in for the confirmation dialog: the coroutine finishes at once with the given answer, so
// no window has to be clicked.
QCoro::Task<bool> answer(bool yes) { co_return yes; }

// Boots a container with a signed-in user, a toast host and the account's current-user hook. Since
// bootSignedIn() writes to the shared feature hooks, a test that calls it creates its ScopedHooks
// first.
class SignOutButtonTest : public shell_test::BootedAppTest {
 protected:
  // The shell's current-user hook as the account fills it.
  static WatchHandle followUser(ServiceContainer &container, std::function<void(const CurrentUserState &)> callback) {
    // Three outcomes are kept apart: no value yet gives the default state, a value without a user
    // means signed out, and a user is passed on with id and nickname.
    const auto stateOf = [](const AsyncValue<std::optional<User>> &user) {
      if (!user.hasValue()) return CurrentUserState{};
      if (!user.value()) return CurrentUserState{UserPresence::signedOut, std::nullopt};
      return CurrentUserState{UserPresence::signedIn, ShellUser{user.value()->id, user.value()->nickname, {}}};
    };
    // Listens first and then reports the current value itself, so the caller gets a state at once
    // and misses no change in between. The returned handle owns the subscription and keeps it
    // going.
    ProviderSubscription subscription =
        container.listen(currentUserProvider,
                         [callback, stateOf](const AsyncValue<std::optional<User>> &user) { callback(stateOf(user)); });
    callback(stateOf(container.read(currentUserProvider)));
    return WatchHandle::holding(std::move(subscription));
  }

  // The order matters: the hook and the stored user id must be in place before the boot reads
  // them, while the user's row can be written only once the container has opened the database.
  std::shared_ptr<ServiceContainer> bootSignedIn() {
    featureHooks().watchCurrentUser = followUser;
    QCoro::waitFor(secrets->write(QStringLiteral("current_user_id"), QStringLiteral("u-1")));
    auto container = boot({QStringLiteral("2026-10-31.3"), true});
    User user;
    user.id = QStringLiteral("u-1");
    user.nickname = QStringLiteral("小明");
    auto database = container->read(appDatabaseProvider);
    QCoro::waitFor(database->usersDao().upsertUser(user.toCompanion()));
    // The provider may have looked for the user before the row was written, so it is made to read
    // again.
    container->invalidate(currentUserProvider);
    host = std::make_unique<ToastHost>(clock);
    return container;
  }
  // A statement held for the user, so a reset shows in the holder.
  void holdStatement(ServiceContainer &container) {
    auto holder = container.read(serverEntitlementHolderProvider);
    shell_test::waitResult(holder->set(ServerEntitlement{}, QStringLiteral("u-1")));
    // ASSERT_TRUE returns from this helper only, not from the test that called it, and needs the
    // helper to return void.
    ASSERT_TRUE(holder->holdsStatement());
  }
  // Goes by the stored token, not by what the providers or the button show.
  bool signedOut() { return !shell_test::waitResult(secrets->read(QStringLiteral("auth_token"))).first->has_value(); }

  std::unique_ptr<ToastHost> host;
};

// The service drops the logout request, so everything below must happen without an answer from the
// server.
TEST_F(SignOutButtonTest, OfflineSignOutEndsTheSessionResetsAndSaysSo) {
  shell_test::ScopedHooks hooks;
  auto container = bootSignedIn();
  auto button = std::make_unique<SignOutButton>(*container);
  host->setContent(button.get());
  ASSERT_TRUE(waitUntil([&] { return !button->isHidden(); })) << "shown while signed in";
  EXPECT_EQ(button->button()->objectName(), QStringLiteral("mineSignOutButton"));
  EXPECT_EQ(button->button()->text(), QStringLiteral("退出登录"));
  holdStatement(*container);
  service.script("POST", QStringLiteral("/auth/logout"), testing::FakeReply::dropped(), -1);

  button->setConfirm([](QWidget *) { return answer(true); });
  auto run = button->confirmAndSignOut();
  ASSERT_TRUE(waitUntil([&] { return host->current().has_value(); }));
  EXPECT_EQ(host->current()->message, QStringLiteral("已退出登录"));
  EXPECT_EQ(host->current()->tone, AppNoticeKind::success);
  EXPECT_TRUE(signedOut());
  EXPECT_FALSE(container->read(serverEntitlementHolderProvider)->holdsStatement());
  // Waited for and not checked at once, because the button hides when the user change reaches it,
  // which may be after the toast.
  EXPECT_TRUE(waitUntil([&] { return button->isHidden(); })) << "takes no space once nobody is signed in";
}

// The token is still stored and the service has seen no logout request, so the answer is checked
// before anything is sent or removed.
TEST_F(SignOutButtonTest, AnsweringNoDoesNothing) {
  shell_test::ScopedHooks hooks;
  auto container = bootSignedIn();
  auto button = std::make_unique<SignOutButton>(*container);
  button->setConfirm([](QWidget *) { return answer(false); });
  QCoro::waitFor(button->confirmAndSignOut());
  EXPECT_FALSE(signedOut());
  EXPECT_EQ(service.count("POST", QStringLiteral("/auth/logout")), 0);
}

TEST_F(SignOutButtonTest, TheResetStillHappensWhenTheButtonWentDuringTheSignOut) {
  shell_test::ScopedHooks hooks;
  auto container = bootSignedIn();
  auto button = std::make_unique<SignOutButton>(*container);
  holdStatement(*container);
  // The delay keeps the logout under way while the button is destroyed below; an immediate reply
  // could finish before that.
  service.script("POST", QStringLiteral("/auth/logout"), testing::FakeReply::json(200, {{"ok", true}}).delayed(200));
  button->setConfirm([](QWidget *) { return answer(true); });
  auto run = button->confirmAndSignOut();
  // From here the running coroutine must not touch the button. The sign-out and the reset still
  // have to finish, as they concern the account and not the page.
  button.reset();
  ASSERT_TRUE(waitUntil([&] { return signedOut(); }));
  // Has its own wait, because the statement may be dropped a little after the token.
  EXPECT_TRUE(waitUntil([&] { return !container->read(serverEntitlementHolderProvider)->holdsStatement(); }));
  EXPECT_FALSE(host->current().has_value()) << "no toast without the page";
}

// The empty entry stands for closing the dialog without pressing a button, which must count as a
// no.
TEST_F(SignOutButtonTest, TheQuestionAnswersNoWhenDismissedAndYesForTheFilledButton) {
  for (const char *press : {"sign_out_confirm_cancel", "sign_out_confirm_ok", ""}) {
    std::optional<bool> answered;
    // The pointer is a parameter and not a capture: the lambda object is gone after this
    // statement, while the coroutine lives on with its own copy of the parameters.
    auto asking = [](std::optional<bool> *out) -> QCoro::Task<void> {
      out->emplace(co_await askSignOutConfirmation(nullptr));
    }(&answered);
    // Lets the dialog open and become the active modal widget before it is looked up.
    QCoreApplication::processEvents();
    auto *dialog = qobject_cast<SignOutConfirmDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (*press)
      dialog->template findChild<QPushButton *>(QString::fromLatin1(press))->click();
    else
      dialog->reject();  // closed with Escape or by the window's close button
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, QByteArray(press) == "sign_out_confirm_ok") << press;
  }
}

// The question is asked from a child page, yet the backdrop must cover the whole window.
TEST_F(SignOutButtonTest, TheWindowDimsBehindTheQuestionUntilItIsAnswered) {
  QWidget window;
  window.resize(800, 600);
  auto *page = new QWidget(&window);
  window.show();
  std::optional<bool> answered;
  auto asking = [](QWidget *context, std::optional<bool> *out) -> QCoro::Task<void> {
    out->emplace(co_await askSignOutConfirmation(context));
  }(page, &answered);
  QCoreApplication::processEvents();
  auto *backdrop = window.findChild<QWidget *>(QStringLiteral("modal_backdrop"));
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->isVisible());
  EXPECT_EQ(backdrop->geometry(), window.rect());
  // The backdrop has to follow a resize while the question is open, or a strip of the window would
  // stay bright.
  window.resize(900, 700);
  EXPECT_TRUE(waitUntil([&] { return backdrop->geometry() == QRect(0, 0, 900, 700); }));

  auto *dialog = qobject_cast<SignOutConfirmDialog *>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
  // The backdrop must be gone from the window's children, not merely hidden, or each question
  // would leave another one behind.
  EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("modal_backdrop")), nullptr);
}

}  // namespace
}  // namespace ovra
