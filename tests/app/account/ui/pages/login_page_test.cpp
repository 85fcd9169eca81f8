/*
 * Tests the login page from its field rules up to the requests it sends. The fixture builds the
 * page with callbacks that record what they are told; a test then fills inputs by object name,
 * submits, and compares messages, callbacks and the requests the fake service received. Field and
 * consent checks come before the consent is recorded, and the recording comes before the request,
 * so an early stop shows as no recorded consent and no request. One page serves both login and
 * registration, and its countdown runs on a clock the tests advance by hand.
 */
#include "pages_test_support.h"

#include "app/account/ui/pages/login_page.h"
#include "app/account/ui/views/account_checks.h"
#include "app/account/ui/views/email_code_field.h"
#include "app/core/user_messages.h"

#include <QCheckBox>

namespace ovra::login_page_test {

using nlohmann::json;
using pages_test::PagesFixture;
using std::chrono::seconds;

TEST(AccountChecksTest, EmailAndCodePatterns) {
  // The domain needs a dot with text on both sides: "a@b" has no dot, "a@b..com" has an empty part
  // in the middle and "a@.com" one in front. Whitespace is forgiven around the address but not
  // inside it.
  const struct {
    const char *text;
    bool valid;
  } emails[] = {
      {"a.b+c-d_e%f@my-host.example.com", true},
      {"  reader@example.cn  ", true},
      {"a@b", false},
      {"a@b..com", false},
      {"a@.com", false},
      {"读者@example.com", false},
      {"a@exa mple.com", false},
      {"a@example.com\n", true},  // trimmed first
      {"a@example.com\nb", false},
  };
  for (const auto &c : emails) EXPECT_EQ(isAccountEmail(QString::fromUtf8(c.text)), c.valid) << c.text;

  // No message means the code is accepted. After trimming it must be 4 to 8 ASCII digits: "1234"
  // and "12345678" are the limits, "123" and "123456789" lie just outside. An empty code has a
  // message of its own.
  const struct {
    const char *text;
    std::optional<QString> message;
  } codes[] = {
      {" 123456 ", std::nullopt},
      {"1234", std::nullopt},
      {"12345678", std::nullopt},
      {"", QStringLiteral("请输入邮箱验证码")},
      {"12a456", QStringLiteral("验证码为邮箱里的数字")},
      {"123", QStringLiteral("验证码为邮箱里的数字")},
      {"123456789", QStringLiteral("验证码为邮箱里的数字")},
      {"١٢٣٤٥٦", QStringLiteral("验证码为邮箱里的数字")},  // digits, but not ASCII ones
  };
  for (const auto &c : codes) EXPECT_EQ(EmailCodeField::validateCode(QString::fromUtf8(c.text)), c.message) << c.text;
  // Passwords are never trimmed and every UTF-16 unit counts.
  EXPECT_EQ(validatePassword(QStringLiteral(" 123456 ")), std::nullopt);
  // The two passwords sit on either side of the limit: six digits and two spaces make 8, while
  // seven digits stay one short.
  EXPECT_EQ(validatePassword(QStringLiteral("1234567")), QStringLiteral("密码至少 8 位"));
}

class LoginPageTest : public PagesFixture {
 protected:
  std::unique_ptr<LoginPage> makePage(bool storedConsent = true) {
    LoginPageServices services;
    // Assigns only the base part, the services shared by the account pages. The callbacks that
    // belong to the login page are filled in below.
    static_cast<AccountPageServices &>(services) = pageServices();
    services.loadConsent = [storedConsent]() -> QCoro::Task<bool> { co_return storedConsent; };
    services.afterLoginConsent = [this](QWidget *) -> QCoro::Task<void> {
      // Recorded with what the service had seen by then.
      consentRecordedBeforeRequests = service.received().size();
      ++consents;
      co_return;
    };
    services.afterSignIn = [this](bool registered) { signIns.push_back(registered); };
    auto page = std::make_unique<LoginPage>(std::move(services));
    QCoreApplication::processEvents();  // the stored consent arrives
    return page;
  }
  // For submissions that get as far as a request, where the page stays busy until the answer is
  // in. Tests of a check that stops at once call submit() directly.
  void submitAndWait(LoginPage &page) {
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return !page.isBusy(); }));
  }
  QString errorText(LoginPage &page) { return page.notice()->error().value_or(QString()); }

  int consents = 0;
  // Stays -1 until the consent step runs, so 0 means that it ran before the first request and not
  // that it never ran.
  qsizetype consentRecordedBeforeRequests = -1;
  // One entry for each completed sign-in, true when it came from a registration.
  std::vector<bool> signIns;
};

TEST_F(LoginPageTest, FieldChecksStopTheSubmissionAndSendNothing) {
  const struct {
    const char *email;
    const char *password;
    const char *emailMessage;
    const char *passwordMessage;
  } cases[] = {
      {"", "password-1", "请输入邮箱", ""},
      {"a@b", "password-1", "请输入正确的邮箱地址", ""},
      {"reader@example.com", "1234567", "", "密码至少 8 位"},
      {"", "", "请输入邮箱", "密码至少 8 位"},
  };
  // One page goes through all the cases, so an expected empty message also checks that the message
  // of the case before is gone. The last case shows that both fields are checked, not just the
  // first bad one.
  auto page = makePage();
  for (const auto &c : cases) {
    type(*page, "login_email_input", QString::fromUtf8(c.email));
    type(*page, "login_password_input", QString::fromUtf8(c.password));
    page->submit();
    EXPECT_EQ(messageOf(*page, "login_email_input"), QString::fromUtf8(c.emailMessage)) << c.email;
    EXPECT_EQ(messageOf(*page, "login_password_input"), QString::fromUtf8(c.passwordMessage)) << c.password;
    EXPECT_FALSE(page->isBusy());
  }
  EXPECT_EQ(consents, 0);
  EXPECT_TRUE(service.received().empty());
}

TEST_F(LoginPageTest, WithoutConsentNothingIsSentAndTickingClearsTheError) {
  auto page = makePage(false);
  auto *box = child<QCheckBox>(*page, "login_consent_checkbox");
  EXPECT_FALSE(box->isChecked());
  type(*page, "login_email_input", QStringLiteral("reader@example.com"));
  type(*page, "login_password_input", QStringLiteral("password-1"));
  page->submit();
  EXPECT_EQ(errorText(*page), QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》"));
  EXPECT_EQ(consents, 0);
  EXPECT_TRUE(service.received().empty());
  box->click();
  EXPECT_EQ(page->notice()->error(), std::nullopt);
}

// The stored consent only sets the starting state. What counts is the box at the moment of
// submitting, so unticking it stops a user who agreed earlier.
TEST_F(LoginPageTest, StoredConsentTicksTheBoxAndUntickingStopsTheSubmission) {
  auto page = makePage(true);
  auto *box = child<QCheckBox>(*page, "login_consent_checkbox");
  EXPECT_TRUE(box->isChecked());
  box->click();
  type(*page, "login_email_input", QStringLiteral("reader@example.com"));
  type(*page, "login_password_input", QStringLiteral("password-1"));
  page->submit();
  EXPECT_EQ(errorText(*page), QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》"));
  // Unticking does not clear the error; ticking does.
  box->click();
  EXPECT_EQ(page->notice()->error(), std::nullopt);
}

TEST_F(LoginPageTest, ConsentIsRecordedBeforeTheRequestAndAFailureKeepsTheInputs) {
  service.state().addAccount(QStringLiteral("reader@example.com"), QStringLiteral("password-1"),
                             QStringLiteral("读者"));
  auto page = makePage();
  type(*page, "login_email_input", QStringLiteral("  reader@example.com "));
  type(*page, "login_password_input", QStringLiteral("wrong-password"));
  submitAndWait(*page);
  // The consent is recorded although the login then fails, since it is taken before the service
  // has judged the password.
  EXPECT_EQ(consents, 1);
  EXPECT_EQ(consentRecordedBeforeRequests, 0);
  EXPECT_EQ(service.received("/auth/login").size(), 1);
  EXPECT_EQ(service.received("/auth/login").last().json()["credential"], "reader@example.com");
  // The expected text comes from the same mapping of error codes to messages, so a change of
  // wording does not break this test.
  EXPECT_EQ(errorText(*page), userMessageFor(ApiError(AppErrorCode::unauthorized, QStringLiteral("x"), 401,
                                                      QStringLiteral("INVALID_CREDENTIALS"))));
  EXPECT_EQ(child<QLineEdit>(*page, "login_password_input")->text(), QStringLiteral("wrong-password"));
  EXPECT_TRUE(signIns.empty());
  EXPECT_EQ(closed, 0);

  type(*page, "login_password_input", QStringLiteral("password-1"));
  submitAndWait(*page);
  // A single entry shows that the failed attempt reported no sign-in, and false marks a login, not
  // a registration.
  EXPECT_EQ(signIns, std::vector<bool>{false});
  EXPECT_EQ(closed, 1);
}

TEST_F(LoginPageTest, SwitchingModesKeepsTheInputsAndClearsTheTexts) {
  auto page = makePage();
  type(*page, "login_email_input", QStringLiteral("reader@example.com"));
  type(*page, "login_password_input", QStringLiteral("password-1"));
  // Puts an info text on the page so that the switch of modes has something to clear.
  page->showCodeMessage(QStringLiteral("验证码已发送，请查收邮箱"), false);
  page->toggleMode();
  EXPECT_EQ(page->mode(), LoginPage::Mode::registration);
  EXPECT_EQ(child<QPushButton>(*page, "login_submit_button")->text(), QStringLiteral("注册并登录"));
  EXPECT_EQ(page->notice()->info(), std::nullopt);
  page->toggleMode();
  EXPECT_EQ(child<QLineEdit>(*page, "login_email_input")->text(), QStringLiteral("reader@example.com"));
  EXPECT_EQ(child<QLineEdit>(*page, "login_password_input")->text(), QStringLiteral("password-1"));
  child<QPushButton>(*page, "login_consent_terms")->click();
  EXPECT_EQ(pushed, QStringList{QStringLiteral("/legal/terms")});
}

TEST_F(LoginPageTest, TheCodeButtonCountsDownOnTheClock) {
  auto page = makePage();
  page->toggleMode();
  auto *send = child<QPushButton>(*page, "email_code_send_button");
  EXPECT_EQ(send->text(), QStringLiteral("获取验证码"));
  // An empty e-mail is refused before anything is sent.
  send->click();
  EXPECT_EQ(errorText(*page), QStringLiteral("请输入正确的邮箱地址"));
  EXPECT_TRUE(service.received().empty());

  type(*page, "register_email_input", QStringLiteral("new@example.com"));
  // click() in code does not move the focus as a mouse press can, so the button is focused by
  // hand. The check further down then proves that the page moved the focus on to the code input.
  send->setFocus();
  send->click();
  ASSERT_TRUE(waitUntil([&] { return !page->codeField()->isSending(); }));
  EXPECT_EQ(page->notice()->info(), QStringLiteral("验证码已发送，请查收邮箱"));
  // The code is typed next, not the password.
  EXPECT_EQ(page->window()->focusWidget(), child<QLineEdit>(*page, "email_code_input"));
  EXPECT_EQ(send->text(), QStringLiteral("60 秒后重发"));
  EXPECT_FALSE(send->isEnabled());
  // The steps cover both ends of the countdown: 59 after one second, 1 after 59 seconds, and a
  // usable button after exactly 60.
  clock.advance(seconds(1));
  EXPECT_EQ(send->text(), QStringLiteral("59 秒后重发"));
  clock.advance(seconds(58));
  EXPECT_EQ(send->text(), QStringLiteral("1 秒后重发"));
  clock.advance(seconds(1));
  EXPECT_EQ(send->text(), QStringLiteral("获取验证码"));
  EXPECT_TRUE(send->isEnabled());

  // An answer of 0 seconds counts 60; a refused request starts no countdown.
  service.script("POST", "/auth/email-code",
                 testing::FakeReply::json(200, {{"sent", true}, {"resendAfterSeconds", 0}}));
  send->click();
  ASSERT_TRUE(waitUntil([&] { return !page->codeField()->isSending(); }));
  EXPECT_EQ(page->codeField()->secondsLeft(), 60);
  // Runs the second countdown out, as the button would otherwise still be disabled and the next
  // click would send nothing.
  clock.advance(seconds(60));
  service.script("POST", "/auth/email-code",
                 testing::FakeReply::json(429, {{"code", "EMAIL_CODE_TOO_FREQUENT"}, {"message", "x"}}));
  send->click();
  ASSERT_TRUE(waitUntil([&] { return !page->codeField()->isSending(); }));
  EXPECT_EQ(page->codeField()->secondsLeft(), 0);
  EXPECT_TRUE(page->notice()->error().has_value());
}

TEST_F(LoginPageTest, RegistrationSendsTheTrimmedCodeAndNoNicknameOfSpaces) {
  auto page = makePage(false);
  page->toggleMode();
  type(*page, "register_email_input", QStringLiteral("new@example.com"));
  // Without consent the code is not even asked for.
  child<QPushButton>(*page, "email_code_send_button")->click();
  EXPECT_EQ(errorText(*page), QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》"));
  EXPECT_TRUE(service.received().empty());
  child<QCheckBox>(*page, "login_consent_checkbox")->click();

  child<QPushButton>(*page, "email_code_send_button")->click();
  // Waits for the code to exist on the service, because the test reads it from there as a user
  // would from the mail.
  ASSERT_TRUE(waitUntil([&] { return !codeFor("register", QStringLiteral("new@example.com")).isEmpty(); }));
  type(*page, "email_code_input", QStringLiteral("12a456"));
  type(*page, "login_password_input", QStringLiteral("password-1"));
  page->submit();
  EXPECT_EQ(messageOf(*page, "email_code_input"), QStringLiteral("验证码为邮箱里的数字"));

  const QString code = codeFor("register", QStringLiteral("new@example.com"));
  type(*page, "email_code_input", QStringLiteral(" ") + code + QStringLiteral(" "));
  type(*page, "register_nickname_input", QStringLiteral("   "));
  submitAndWait(*page);
  // Exactly one request shows that the earlier attempt with "12a456" was stopped on the page.
  ASSERT_EQ(service.received("/auth/register").size(), 1);
  const json body = service.received("/auth/register").last().json();
  // A nickname of spaces is empty once trimmed, and the key is then left out instead of being sent
  // as an empty string.
  EXPECT_FALSE(body.contains("nickname"));
  EXPECT_EQ(QString::fromStdString(body["code"].get<std::string>()), code);
  EXPECT_EQ(signIns, std::vector<bool>{true});
  EXPECT_TRUE(secret("current_user_id").has_value());
}

}  // namespace ovra::login_page_test
