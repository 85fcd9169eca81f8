/*
 * Builds the form that sets a new password from an e-mail address, a mailed code and the password
 * itself, and sends it. A click runs submit(), which checks the fields, marks the form busy and
 * starts the coroutine runSubmit(); that awaits the account service and hands the result to
 * finishSubmit(). The notice under the fields is shared: the code field's callback and the submit
 * steps both write to it. The busy flag holds from a valid submit until finishSubmit(), and a
 * second submit in between is ignored.
 */
#include "app/account/ui/pages/password_reset_page.h"

#include "app/account/ui/views/account_checks.h"
#include "app/account/ui/views/account_input_field.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/account/ui/views/email_code_field.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

PasswordResetPage::PasswordResetPage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("password_reset_page"));
  const TextTheme &text = appTheme().text;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(makeAccountPageBar(
      QStringLiteral("找回密码"),
      [this] {
        if (services_.close) services_.close();
      },
      this));
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);

  auto *content = new QWidget(scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  column->addWidget(makeThemedLabel(
      QStringLiteral("用邮箱验证码重置密码"), text.titleMedium.withSize(20).withWeight(700),
      [](const AppTheme &t) { return t.colors.onSurface; }, content));
  QLabel *explanation = makeThemedLabel(
      QStringLiteral(
          "填写注册时使用的邮箱，收到验证码后设置新密码；重置成功需要重新登录，本机已下载的文件与下载任务不受影响。"),
      text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content);
  explanation->setWordWrap(true);
  column->addWidget(explanation);

  email_ = new AccountInputField(QStringLiteral("reset_email_input"), QStringLiteral("邮箱"), "mail", content);
  email_->setCheck(&validateEmail);
  column->addWidget(email_);
  QPointer<PasswordResetPage> self(this);
  // The first callback writes to notice_, which is assigned further down, so it must not be called
  // before the constructor has got there. The request callback captures a copy of the service
  // getter instead of the page and calls it anew for each request; without a getter it passes on a
  // null service.
  codeField_ = new EmailCodeField(
      email_->input(), QStringLiteral("reset"),
      [self](const QString &text, bool isError) {
        if (!self) return;
        self->notice_->setError(isError ? std::optional<QString>(text) : std::nullopt);
        self->notice_->setInfo(isError ? std::nullopt : std::optional<QString>(text));
      },
      {},
      [auth = services_.auth](QString email, QString purpose) {
        return requestEmailCodeThrough(auth ? auth() : nullptr, email, purpose);
      },
      *services_.timers, content);
  column->addWidget(codeField_);
  password_ = new AccountInputField(QStringLiteral("reset_password_input"), QStringLiteral("新密码（至少 8 位）"),
                                    "lock", content);
  password_->setSecret(true);
  password_->setCheck(&validatePassword);
  column->addWidget(password_);
  notice_ = new FormNotice(QStringLiteral("reset"), content);
  column->addWidget(notice_);
  submit_ = new BusyButton(QStringLiteral("重置密码"), content);
  submit_->setObjectName(QStringLiteral("reset_submit_button"));
  connect(submit_, &QPushButton::clicked, this, &PasswordResetPage::submit);
  column->addWidget(submit_);
  column->addStretch(1);
  scroll->setWidget(content);
}

void PasswordResetPage::setBusy(bool busy) {
  busy_ = busy;
  submit_->setBusy(busy);
  codeField_->setFieldEnabled(!busy);
}

void PasswordResetPage::submit() {
  if (busy_) return;
  // validate() stands to the left of && so that it runs for each field even after an earlier one
  // failed. With a bad address and a short password, valid is false from the first line on, yet
  // the password is still checked.
  bool valid = email_->validate();
  valid = codeField_->codeField()->validate() && valid;
  valid = password_->validate() && valid;
  if (!valid) return;
  setBusy(true);
  notice_->setError(std::nullopt);
  notice_->setInfo(std::nullopt);
  std::shared_ptr<AuthService> auth = services_.auth ? services_.auth() : nullptr;
  // The texts are copied into the coroutine, so typing during the request does not alter what is
  // sent. Code and address lose surrounding spaces; the password goes out exactly as typed, since
  // a space can be part of it.
  spawnGuarded(runSubmit(QPointer<PasswordResetPage>(this), std::move(auth), codeField_->code().trimmed(),
                         email_->text().trimmed(), password_->text()),
               QStringLiteral("password reset"));
}

// Static, with its arguments taken by value: the coroutine frame holds its own copies and can
// outlive the page. If the page is destroyed during the await, self is null and the result is
// dropped.
QCoro::Task<void> PasswordResetPage::runSubmit(QPointer<PasswordResetPage> self, std::shared_ptr<AuthService> auth,
                                               QString code, QString email, QString password) {
  if (!auth) {
    if (self) self->finishSubmit(Failure(authUnavailableError()));
    co_return;
  }
  QCoro::Task<Result<void>> request = auth->resetPassword(code, email, password);
  const Result<void> result = co_await std::move(request);
  if (self) self->finishSubmit(result);
}

void PasswordResetPage::finishSubmit(const Result<void> &result) {
  // Busy ends on either outcome, so a failed reset leaves the form ready for another try.
  setBusy(false);
  if (result.isFailure()) {
    notice_->setError(userMessageFor(result.error()));
    return;
  }
  showAppToast(QStringLiteral("密码已重置，请用新密码登录"), this, kDefaultToastDuration, std::nullopt,
               AppNoticeKind::success);
  if (services_.close) services_.close();
}

}  // namespace ovra
