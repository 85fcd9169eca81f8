// The account's pages in their states: sign-in and registration, a refused sign-in, a sign-in under way,
// the password reset counting down, and the password change with a check's message.

#include <QCheckBox>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account/ui/pages/change_password_page.h"
#include "app/account/ui/pages/login_page.h"
#include "app/account/ui/pages/password_reset_page.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/account/ui/views/email_code_field.h"
#include "app/account/ui/views/signed_out_view.h"
#include "app/shell/ui/theme.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace account_sheets {

// A page on the theme's page background, in the light or the dark theme.
QWidget *onPage(QWidget *content, bool dark) {
  auto *page = new QWidget;
  if (dark) setThemeBrightness(page, Brightness::dark);
  const AppTheme &theme = themeOf(page);
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  page->setPalette(pal);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  content->setParent(page);
  column->addWidget(content);
  return page;
}

// Never completes while the gallery draws: the page stays busy.
QCoro::Task<void> waitForever(QWidget *) { co_await QCoro::sleepFor(std::chrono::hours(24)); }

// Page services with canned answers: loadConsent returns the given value without suspending, and
// the hook after the login consent takes 24 hours, so a submit that reaches it is still pending
// when the sheet is grabbed.
LoginPageServices services(bool consent) {
  LoginPageServices s;
  s.loadConsent = [consent]() -> QCoro::Task<bool> { co_return consent; };
  s.afterLoginConsent = waitForever;
  return s;
}

// Events queued while the page was being built are handled before it is returned, so callers fill
// in the fields and drive the page only after that first round of work.
LoginPage *loginPage(bool consent) {
  auto *page = new LoginPage(services(consent));
  QCoreApplication::processEvents();
  return page;
}

// Finds the field by its object name. When no child has that name nothing happens and no error is
// raised, so renaming a field in a page leaves it blank in the sheet.
void type(QWidget *page, const char *id, const QString &text) {
  if (auto *input = page->findChild<QLineEdit *>(QString::fromLatin1(id))) input->setText(text);
}

QWidget *login(bool dark) { return onPage(loginPage(true), dark); }

// The mode is switched before the fields are filled in. The email goes to a field with an id of
// its own, while the password uses the same id as on the sign-in sheets. Countdown and message are
// set directly, so no code is requested.
QWidget *registration() {
  LoginPage *page = loginPage(true);
  page->toggleMode();
  type(page, "register_email_input", QStringLiteral("newcomer@example.com"));
  type(page, "login_password_input", QStringLiteral("password-1"));
  page->codeField()->startCountdown(42);
  page->showCodeMessage(QStringLiteral("验证码已发送，请查收邮箱"), false);
  return onPage(page, false);
}

// Submits a short address and a seven-character password with consent off, then writes the refusal
// into the notice. The error comes after submit() so that it is the last text set before the sheet
// is drawn.
QWidget *refused() {
  LoginPage *page = loginPage(false);
  type(page, "login_email_input", QStringLiteral("a@b"));
  type(page, "login_password_input", QStringLiteral("1234567"));
  page->submit();
  page->notice()->setError(QStringLiteral("邮箱或密码错误"));
  return onPage(page, false);
}

// Both fields are filled and consent is on before submit(), and the page is returned with that
// submit under way: waitForever is the hook that keeps it from finishing.
QWidget *busy() {
  LoginPage *page = loginPage(true);
  type(page, "login_email_input", QStringLiteral("reader@example.com"));
  type(page, "login_password_input", QStringLiteral("password-1"));
  page->submit();
  return onPage(page, false);
}

// The countdown and the notice are set by hand instead of by asking for a code, so
// default-constructed services are enough here.
QWidget *reset(bool dark) {
  auto *page = new PasswordResetPage(AccountPageServices{});
  type(page, "reset_email_input", QStringLiteral("reader@example.com"));
  page->codeField()->startCountdown(57);
  page->notice()->setInfo(QStringLiteral("验证码已发送，请查收邮箱"));
  return onPage(page, dark);
}

// The new password and its confirmation differ on purpose ("password-2" against "password-3"), so
// submit() has a mismatch to report.
QWidget *changePassword(bool dark) {
  auto *page = new ChangePasswordPage(AccountPageServices{});
  page->state().current->setText(QStringLiteral("password-1"));
  page->state().newPassword->setText(QStringLiteral("password-2"));
  page->state().confirm->setText(QStringLiteral("password-3"));
  page->submit();
  return onPage(page, dark);
}

QWidget *signedOut(bool dark) { return onPage(new SignedOutPage(QStringLiteral("我的")), dark); }

}  // namespace account_sheets

// Builders that take the theme flag are wrapped in a lambda, since a page is built without
// arguments. The gallery builds each page once per width and deletes it afterwards, so a builder
// has to return a new widget on every call.
OVRA_GALLERY_PAGE("account_login", [] { return account_sheets::login(false); });
OVRA_GALLERY_PAGE("account_login_dark", [] { return account_sheets::login(true); });
OVRA_GALLERY_PAGE("account_register", account_sheets::registration);
OVRA_GALLERY_PAGE("account_login_refused", account_sheets::refused);
OVRA_GALLERY_PAGE("account_login_busy", account_sheets::busy);
OVRA_GALLERY_PAGE("account_reset_countdown", [] { return account_sheets::reset(false); });
OVRA_GALLERY_PAGE("account_reset_countdown_dark", [] { return account_sheets::reset(true); });
OVRA_GALLERY_PAGE("account_change_password", [] { return account_sheets::changePassword(false); });
OVRA_GALLERY_PAGE("account_change_password_dark", [] { return account_sheets::changePassword(true); });
OVRA_GALLERY_PAGE("account_signed_out", [] { return account_sheets::signedOut(false); });

}  // namespace ovra::gallery
