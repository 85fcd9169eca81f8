/*
 * Drives the change-password, reset-password and login pages against the fake account service and
 * checks what they show, what they leave in the secrets and when they ask to be closed. A test
 * builds a page from pageServices(), fills its inputs, submits, and then waits until the busy flag
 * clears or `closed` rises, because the answers come back through the event loop. `closed` is
 * never set back, so a test that uses several pages expects 1, 2 and 3 in turn. Mailed codes are
 * read from the service's own state with codeFor(), which gives an empty string until the send
 * request has arrived.
 */
#include "pages_test_support.h"

#include "app/account/ui/pages/change_password_page.h"
#include "app/account/ui/pages/login_page.h"
#include "app/account/ui/pages/password_reset_page.h"
#include "app/account/ui/views/email_code_field.h"
#include "app/data/daos/users_dao.h"

namespace ovra::password_pages_test {

using pages_test::PagesFixture;

// fill() writes into the inputs held in the page's state and submits nothing, so each test picks
// its own way of sending: submit() or the Return signal.
class ChangePasswordPageTest : public PagesFixture {
 protected:
  void fill(ChangePasswordPage &page, const QString &current, const QString &next, const QString &confirm) {
    page.state().current->setText(current);
    page.state().newPassword->setText(next);
    page.state().confirm->setText(confirm);
  }
};

// The first case breaks two rules at once, 7 characters and a differing confirmation, and the
// length message must win. The second has 8 characters, so it passes the length check and stops at
// the mismatch. The last differs from its confirmation by a trailing space alone, so trimming the
// inputs would make it pass.
TEST_F(ChangePasswordPageTest, ChecksRunInOrderOnTheTextsAsTyped) {
  const struct {
    const char *current;
    const char *next;
    const char *confirm;
    const char *error;
  } cases[] = {
      {"password-1", "1234567", "different", "新密码至少 8 位"},
      {"password-1", "12345678", "12345679", "两次输入的新密码不一致"},
      {"password-1", "password-1", "password-1", "新密码不能与当前密码相同"},
      {"password-1", "password-2 ", "password-2", "两次输入的新密码不一致"},
  };
  // One page serves all the cases, so each submit has to replace the notice left by the one
  // before.
  ChangePasswordPage page(pageServices());
  for (const auto &c : cases) {
    fill(page, QString::fromUtf8(c.current), QString::fromUtf8(c.next), QString::fromUtf8(c.confirm));
    page.submit();
    EXPECT_EQ(page.notice()->error(), QString::fromUtf8(c.error)) << c.next;
    EXPECT_EQ(page.state().newPassword->text(), QString::fromUtf8(c.next));
  }
  // None of the four refusals may reach the service: they are decided from the inputs alone.
  EXPECT_TRUE(service.received().empty());
}

TEST_F(ChangePasswordPageTest, SuccessEmptiesTheInputsClosesAndEndsTheLocalSession) {
  const QString id = service.state().addAccount(QStringLiteral("reader@example.com"), QStringLiteral("password-1"),
                                                QStringLiteral("读者"));
  // The change is made for a signed-in user, and the later checks for removed secrets mean
  // something only if this login stored them first.
  ASSERT_TRUE(
      testing::awaitTask(auth->loginWithPassword(QStringLiteral("reader@example.com"), QStringLiteral("password-1")))
          .isSuccess());
  // Read before the change, so that it can be compared with what is stored afterwards.
  const QString deviceId = testing::awaitTask(session.deviceId());
  ChangePasswordPage page(pageServices());

  // A refused change keeps the inputs and the session.
  fill(page, QStringLiteral("not-it-at-all"), QStringLiteral("password-2"), QStringLiteral("password-2"));
  page.submit();
  // This wait relies on busy being raised by the time submit() returns; if it were raised later,
  // the wait would end at once and the checks would run too early.
  ASSERT_TRUE(waitUntil([&] { return !page.state().busy; }));
  EXPECT_TRUE(page.notice()->error().has_value());
  EXPECT_EQ(page.state().current->text(), QStringLiteral("not-it-at-all"));
  EXPECT_EQ(secret("current_user_id"), id);

  fill(page, QStringLiteral("password-1"), QStringLiteral("password-2"), QStringLiteral("password-2"));
  // Enter in the confirmation sends the form.
  emit page.state().confirm->returnPressed();
  // Closing is the signal of success here, so the inputs and the secrets must already be cleared
  // when it comes.
  ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
  EXPECT_TRUE(page.state().current->text().isEmpty());
  EXPECT_TRUE(page.state().newPassword->text().isEmpty());
  EXPECT_TRUE(page.state().confirm->text().isEmpty());
  EXPECT_EQ(secret("auth_token"), std::nullopt);
  EXPECT_EQ(secret("current_user_id"), std::nullopt);
  // The device id belongs to the installation and outlives the session, unlike the token and the
  // user id.
  EXPECT_EQ(secret("device_id"), deviceId);
  EXPECT_FALSE(testing::awaitTask(database->usersDao().findById(id)).has_value());
}

// Goes through a refused code and then the right one on the same page, so a failed attempt must
// leave the page usable.
TEST_F(PagesFixture, PasswordResetWithTheMailedCodeClosesThePage) {
  service.state().addAccount(QStringLiteral("reader@example.com"), QStringLiteral("password-1"),
                             QStringLiteral("读者"));
  PasswordResetPage page(pageServices());
  type(page, "reset_email_input", QStringLiteral("reader@example.com"));
  child<QPushButton>(page, "email_code_send_button")->click();
  // The click only starts the request. Typing the code before the service has recorded it would
  // put an empty string into the field.
  ASSERT_TRUE(waitUntil([&] { return !codeFor("reset", QStringLiteral("reader@example.com")).isEmpty(); }));
  type(page, "reset_password_input", QStringLiteral("password-9"));

  type(page, "email_code_input", QStringLiteral("000000"));
  page.submit();
  ASSERT_TRUE(waitUntil([&] { return !page.isBusy(); }));
  EXPECT_TRUE(page.notice()->error().has_value());
  EXPECT_EQ(closed, 0);

  // Only the code is typed again; the email and the new password have to be still in their inputs
  // from the first attempt.
  type(page, "email_code_input", codeFor("reset", QStringLiteral("reader@example.com")));
  page.submit();
  ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
  // Signing in through the service proves that the new password was stored there, which a closed
  // page alone would not.
  EXPECT_TRUE(
      testing::awaitTask(auth->loginWithPassword(QStringLiteral("reader@example.com"), QStringLiteral("password-9")))
          .isSuccess());
}

// A newcomer's whole way through the pages: register with the mailed code, sign in, change the
// password, then sign in with the new one only.
TEST_F(PagesFixture, RegisterSignInChangePasswordAndSignInAgain) {
  // Builds a fresh login page on the same clock and the same `closed` counter. The cast assigns
  // just the base part of the services, and the login hooks are added after it. The vector is kept
  // by pointer, so it must outlive the pages.
  const auto loginPage = [this](std::vector<bool> *signIns) {
    LoginPageServices services;
    static_cast<AccountPageServices &>(services) = pageServices();
    services.loadConsent = []() -> QCoro::Task<bool> { co_return true; };
    services.afterLoginConsent = [](QWidget *) -> QCoro::Task<void> { co_return; };
    services.afterSignIn = [signIns](bool registered) { signIns->push_back(registered); };
    auto page = std::make_unique<LoginPage>(std::move(services));
    // Gives work queued while the page was built, such as the consent loading, a turn before a
    // test types or submits.
    QCoreApplication::processEvents();
    return page;
  };
  std::vector<bool> signIns;
  const QString email = QStringLiteral("newcomer@example.com");

  auto registration = loginPage(&signIns);
  // The page starts in sign-in mode; the register inputs used below belong to the other mode.
  registration->toggleMode();
  type(*registration, "register_email_input", email);
  child<QPushButton>(*registration, "email_code_send_button")->click();
  ASSERT_TRUE(waitUntil([&] { return !codeFor("register", email).isEmpty(); }));
  type(*registration, "email_code_input", codeFor("register", email));
  type(*registration, "login_password_input", QStringLiteral("first-pass"));
  type(*registration, "register_nickname_input", QStringLiteral(" 新人 "));
  registration->submit();
  ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
  // The nickname was typed with a space on both sides and must be sent trimmed, unlike the
  // passwords.
  EXPECT_EQ(service.received("/auth/register").last().json()["nickname"], "新人");

  ChangePasswordPage change(pageServices());
  change.state().current->setText(QStringLiteral("first-pass"));
  change.state().newPassword->setText(QStringLiteral("second-pass"));
  change.state().confirm->setText(QStringLiteral("second-pass"));
  change.submit();
  ASSERT_TRUE(waitUntil([&] { return closed == 2; }));
  EXPECT_EQ(secret("auth_token"), std::nullopt);

  auto login = loginPage(&signIns);
  type(*login, "login_email_input", email);
  type(*login, "login_password_input", QStringLiteral("first-pass"));
  login->submit();
  // The old password must fail with the page left open, so the wait is on the busy flag and not on
  // `closed`.
  ASSERT_TRUE(waitUntil([&] { return !login->isBusy(); }));
  EXPECT_TRUE(login->notice()->error().has_value());
  type(*login, "login_password_input", QStringLiteral("second-pass"));
  login->submit();
  ASSERT_TRUE(waitUntil([&] { return closed == 3; }));
  // True comes from the registration and false from the later sign-in. The refused attempt between
  // them must add no entry.
  EXPECT_EQ(signIns, (std::vector<bool>{true, false}));
  EXPECT_TRUE(secret("current_user_id").has_value());
}

}  // namespace ovra::password_pages_test
