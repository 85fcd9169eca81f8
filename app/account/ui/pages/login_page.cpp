/*
 * Runs sign-in and registration in one form whose fields are shown or hidden by mode_. submit()
 * validates the visible fields and the consent, locks the form and starts runSubmit, which awaits
 * the consent step, then the auth request, then reports to finishSubmit. The coroutines are static
 * and work on copies, checking their guarded pointer after each await, because the page may close
 * at any suspension. Consent has two sources, the stored value loaded at start and the user's own
 * click, and the click wins. Password reset opens as a second page of the stack, above the
 * untouched form.
 */
#include "app/account/ui/pages/login_page.h"

#include "app/account/ui/pages/password_reset_page.h"
#include "app/account/ui/views/account_checks.h"
#include "app/account/ui/views/account_input_field.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/account/ui/views/email_code_field.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ovra {

namespace {

const QString kConsentError = QStringLiteral("请先阅读并同意《用户协议》和《隐私政策》");

QPushButton *makeLinkButton(const QString &id, const QString &label, QWidget *parent) {
  QPushButton *button = makeThemedButton(label, ButtonVariant::text, parent);
  button->setObjectName(id);
  return button;
}

}  // namespace

LoginPage::LoginPage(LoginPageServices services, QWidget *parent) : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("login_page"));
  const TextTheme &text = appTheme().text;
  const auto onSurface = [](const AppTheme &t) { return t.colors.onSurface; };
  const auto onSurfaceVariant = [](const AppTheme &t) { return t.colors.onSurfaceVariant; };
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  auto *main = new QWidget(stack_);
  auto *mainColumn = new QVBoxLayout(main);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(0);
  bar_ = makeAccountPageBar(
      QStringLiteral("登录"),
      [this] {
        if (services_.close) services_.close();
      },
      main);
  mainColumn->addWidget(bar_);
  auto *scroll = new QScrollArea(main);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  mainColumn->addWidget(scroll, 1);

  auto *content = new QWidget(scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  // Works with the stretches of 1, 100 and 1 around it further down: in a 510 wide window the
  // content gets about 500, while at 1000 it stops at 520 and the two sides share the other 480.
  content->setMaximumWidth(520);

  QLabel *heading =
      makeThemedLabel(QStringLiteral("Orvane账号"), text.titleMedium.withSize(24).withWeight(700), onSurface, content);
  column->addWidget(heading);

  loginEmail_ = new AccountInputField(QStringLiteral("login_email_input"), QStringLiteral("邮箱"), "mail", content);
  loginEmail_->setCheck(&validateEmail);
  column->addWidget(loginEmail_);
  // A separate field from the login one, so each mode keeps its own address. The code field below
  // reads this input.
  registerEmail_ =
      new AccountInputField(QStringLiteral("register_email_input"), QStringLiteral("邮箱"), "mail", content);
  registerEmail_->setCheck(&validateEmail);
  column->addWidget(registerEmail_);
  QPointer<LoginPage> self(this);
  // Copies the accessor, not the service, so the service is looked up anew for each code request
  // and may be null. The lambda does not refer to the page.
  auto requester = [auth = services_.auth](QString email, QString purpose) {
    return requestEmailCodeThrough(auth ? auth() : nullptr, email, purpose);
  };
  // The code field gets the page's notice and consent check as callbacks, so its messages appear
  // in the same place as those of submit(). The timers pointer is dereferenced here and must be
  // set, unlike the callbacks in services_, which may be empty.
  codeField_ = new EmailCodeField(
      registerEmail_->input(), QStringLiteral("register"),
      [self](const QString &text, bool isError) {
        if (self) self->showCodeMessage(text, isError);
      },
      [self]() -> std::optional<QString> { return self ? self->consentError() : std::nullopt; }, requester,
      *services_.timers, content);
  column->addWidget(codeField_);
  password_ = new AccountInputField(QStringLiteral("login_password_input"), QStringLiteral("密码（至少 8 位）"), "lock",
                                    content);
  password_->setSecret(true);
  password_->setCheck(&validatePassword);
  column->addWidget(password_);
  nickname_ = new AccountInputField(QStringLiteral("register_nickname_input"), QStringLiteral("昵称（可选）"), "badge",
                                    content);
  column->addWidget(nickname_);

  notice_ = new FormNotice(QStringLiteral("login"), content);
  column->addWidget(notice_);

  submit_ = new BusyButton(QStringLiteral("登录"), content);
  submit_->setObjectName(QStringLiteral("login_submit_button"));
  connect(submit_, &QPushButton::clicked, this, &LoginPage::submit);
  column->addWidget(submit_);

  auto *consentRow = new QHBoxLayout();
  consentRow->setSpacing(0);
  consent_ = new QCheckBox(content);
  consent_->setObjectName(QStringLiteral("login_consent_checkbox"));
  // clicked is not emitted by setChecked, so restoring the stored value does not count as a choice
  // by the user.
  connect(consent_, &QCheckBox::clicked, this, &LoginPage::onConsentClicked);
  consentRow->addWidget(consent_);
  consentRow->addWidget(makeThemedLabel(QStringLiteral("我已阅读并同意"), text.bodySmall, onSurfaceVariant, content));
  terms_ = makeLinkButton(QStringLiteral("login_consent_terms"), QStringLiteral("《用户协议》"), content);
  connect(terms_, &QPushButton::clicked, this, [this] {
    if (services_.push) services_.push(QStringLiteral("/legal/terms"));
  });
  consentRow->addWidget(terms_);
  consentRow->addWidget(makeThemedLabel(QStringLiteral("和"), text.bodySmall, onSurfaceVariant, content));
  privacy_ = makeLinkButton(QStringLiteral("login_consent_privacy"), QStringLiteral("《隐私政策》"), content);
  connect(privacy_, &QPushButton::clicked, this, [this] {
    if (services_.push) services_.push(QStringLiteral("/legal/privacy"));
  });
  consentRow->addWidget(privacy_);
  consentRow->addStretch(1);
  column->addLayout(consentRow);

  forgot_ = makeLinkButton(QStringLiteral("login_forgot_password"), QStringLiteral("忘记密码？"), content);
  connect(forgot_, &QPushButton::clicked, this, &LoginPage::openPasswordReset);
  column->addWidget(forgot_, 0, Qt::AlignRight);

  // Created without a label; showMode() fills it in.
  modeSwitch_ = makeLinkButton(QStringLiteral("login_mode_switch"), QString(), content);
  connect(modeSwitch_, &QPushButton::clicked, this, &LoginPage::toggleMode);
  column->addWidget(modeSwitch_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  auto *centre = new QWidget(scroll);
  auto *centreRow = new QHBoxLayout(centre);
  centreRow->setContentsMargins(0, 0, 0, 0);
  centreRow->addStretch(1);
  centreRow->addWidget(content, 100);
  centreRow->addStretch(1);
  scroll->setWidget(centre);
  stack_->addWidget(main);

  // Needs all the widgets above, as it sets titles, labels and visibility for the starting mode.
  showMode();
  if (services_.loadConsent)
    spawnGuarded(runLoadConsent(QPointer<LoginPage>(this), services_), QStringLiteral("login consent"));
}

// Takes the services by value so that the callback outlives the page while its task is pending.
QCoro::Task<void> LoginPage::runLoadConsent(QPointer<LoginPage> self, LoginPageServices services) {
  QCoro::Task<bool> load = services.loadConsent();
  const bool accepted = co_await std::move(load);
  if (self) self->setStoredConsent(accepted);
}

// May arrive after the user has clicked. If the user cleared the box and the stored value is true,
// effectiveConsent() still gives false and the box stays clear.
void LoginPage::setStoredConsent(bool accepted) {
  storedConsent_ = accepted;
  // Keeps this programmatic change from being announced as a toggle.
  const QSignalBlocker blocker(consent_);
  consent_->setChecked(effectiveConsent());
}

// Until the first click the stored value counts; afterwards it is ignored, even when the click
// removed the consent.
bool LoginPage::effectiveConsent() const { return consentTouched_ ? consentTicked_ : storedConsent_; }

void LoginPage::onConsentClicked(bool ticked) {
  consentTouched_ = true;
  consentTicked_ = ticked;
  // A tick answers the consent error, so the error goes. Clearing the tick shows nothing until the
  // next submit or code request asks.
  if (ticked) notice_->setError(std::nullopt);
}

std::optional<QString> LoginPage::consentError() const {
  if (effectiveConsent()) return std::nullopt;
  return kConsentError;
}

// Error and info exclude each other: setting one removes the other.
void LoginPage::showCodeMessage(const QString &text, bool isError) {
  if (isError) {
    notice_->setError(text);
    notice_->setInfo(std::nullopt);
  } else {
    notice_->setInfo(text);
    notice_->setError(std::nullopt);
  }
}

// Ignored while busy, so the form shown still matches the request under way. Typed text is kept,
// while messages belong to the old mode and are dropped.
void LoginPage::toggleMode() {
  if (busy_) return;
  mode_ = mode_ == Mode::login ? Mode::registration : Mode::login;
  notice_->setInfo(std::nullopt);
  notice_->setError(std::nullopt);
  showMode();
}

// The password field is missing here because both modes share it, so a typed password survives a
// switch.
void LoginPage::showMode() {
  const bool registering = mode_ == Mode::registration;
  bar_->setTitle(registering ? QStringLiteral("注册账号") : QStringLiteral("登录"));
  loginEmail_->setVisible(!registering);
  registerEmail_->setVisible(registering);
  codeField_->setVisible(registering);
  nickname_->setVisible(registering);
  forgot_->setVisible(!registering);
  submit_->setLabel(registering ? QStringLiteral("注册并登录") : QStringLiteral("登录"));
  modeSwitch_->setText(registering ? QStringLiteral("已有账号？去登录") : QStringLiteral("还没有账号？去注册"));
}

// The e-mail, password and nickname inputs are not disabled here; edits made during a request do
// not reach it, since runSubmit holds copies.
void LoginPage::setBusy(bool busy) {
  busy_ = busy;
  submit_->setBusy(busy);
  codeField_->setFieldEnabled(!busy);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QWidget *control :
       {static_cast<QWidget *>(consent_), static_cast<QWidget *>(terms_), static_cast<QWidget *>(privacy_),
        static_cast<QWidget *>(forgot_), static_cast<QWidget *>(modeSwitch_)})
    control->setEnabled(!busy);
}

void LoginPage::submit() {
  if (busy_) return;
  const bool registering = mode_ == Mode::registration;
  // Every field of the form shows its message, not only the first failing one.
  bool valid = true;
  if (registering) {
    // validate() stands on the left so that it runs even when valid is already false; the other
    // order would skip it and hide its message.
    valid = registerEmail_->validate() && valid;
    valid = codeField_->codeField()->validate() && valid;
  } else {
    valid = loginEmail_->validate() && valid;
  }
  valid = password_->validate() && valid;
  if (!valid) return;
  // Checked after the fields, so a form with invalid input reports those errors first and leaves
  // the notice alone.
  if (const std::optional<QString> refused = consentError()) {
    notice_->setError(refused);
    return;
  }
  setBusy(true);
  notice_->setInfo(std::nullopt);
  notice_->setError(std::nullopt);
  // Address, code and nickname lose surrounding spaces; the password is passed as typed. The code
  // and nickname are handed over in login mode too, where runSubmit does not use them.
  const QString email = (registering ? registerEmail_ : loginEmail_)->text().trimmed();
  spawnGuarded(runSubmit(QPointer<LoginPage>(this), services_, registering, codeField_->code().trimmed(), email,
                         nickname_->text().trimmed(), password_->text()),
               QStringLiteral("login submit"));
}

QCoro::Task<void> LoginPage::runSubmit(QPointer<LoginPage> self, LoginPageServices services, bool registering,
                                       QString code, QString email, QString nickname, QString password) {
  // Awaited before the request goes out. The raw page pointer is still valid at this call, as
  // nothing has suspended yet.
  if (services.afterLoginConsent) {
    QCoro::Task<void> consent = services.afterLoginConsent(self.data());
    co_await std::move(consent);
  }
  // If the page closed during the consent step, no request is sent.
  if (!self) co_return;
  // Looked up after the consent step, so the service is the one current at the time of the
  // request. The shared pointer keeps it alive through the await below.
  std::shared_ptr<AuthService> auth = services.auth ? services.auth() : nullptr;
  if (!auth) {
    self->setBusy(false);
    self->notice_->setError(userMessageFor(authUnavailableError()));
    co_return;
  }
  QCoro::Task<Result<AccountSnapshot>> request;
  if (registering)
    request = auth->registerAccount(code, email, nickname, password);
  else
    request = auth->loginWithPassword(email, password);
  const Result<AccountSnapshot> result = co_await std::move(request);
  // The account has changed whether or not the page is still shown: its container follows at once.
  if (result.isSuccess() && services.afterSignIn) services.afterSignIn(registering);
  if (!self) co_return;
  self->finishSubmit(result, registering);
}

// Unlocks the form first, so after a failure the user can correct the kept input and try again.
void LoginPage::finishSubmit(const Result<AccountSnapshot> &result, bool registering) {
  setBusy(false);
  if (result.isFailure()) {
    notice_->setError(userMessageFor(result.error()));
    return;
  }
  showAppToast(registering ? QStringLiteral("注册成功，已进入登录态") : QStringLiteral("登录成功"), this,
               kDefaultToastDuration, std::nullopt, AppNoticeKind::success);
  if (services_.close) services_.close();
}

void LoginPage::openPasswordReset() {
  // One reset page at a time, and none while a request is running.
  if (busy_ || resetPage_) return;
  // A copy, so replacing close below leaves the login page's own close callback as it was.
  AccountPageServices resetServices = services_;
  QPointer<LoginPage> self(this);
  // The reset page sits over the login form, which keeps its inputs; closing it returns there.
  resetServices.close = [self] {
    if (!self || !self->resetPage_) return;
    // Index 0 is the login form, the first page added to the stack.
    self->stack_->setCurrentIndex(0);
    // Deferred, because this callback can be called from the reset page's own code, which must be
    // able to return.
    self->resetPage_->deleteLater();
    // Cleared by hand, since the guarded pointer would stay set until the deferred deletion. This
    // lets the page be opened again at once and makes a second close do nothing.
    self->resetPage_ = nullptr;
  };
  auto *page = new PasswordResetPage(std::move(resetServices), stack_);
  resetPage_ = page;
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

}  // namespace ovra
