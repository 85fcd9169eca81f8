/*
 * Asks a service for an e-mail code and lets the next request through only after a wait. A click
 * runs send(), which checks the page's condition and the address, then runSend() awaits the
 * requester, and finishSend() reports an error or starts the countdown that tick() runs down. The
 * button's text and state derive from sending_, secondsLeft_ and enabled_, so every change to one
 * of them must be followed by refreshButton().
 */
#include "app/account/ui/views/email_code_field.h"

#include "app/account/ui/views/account_checks.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace ovra {

EmailCodeField::EmailCodeField(QLineEdit *emailInput, QString purpose, MessageCallback onMessage, PreCheck preCheck,
                               Requester requester, TimerSource &timers, QWidget *parent)
    : QWidget(parent),
      email_(emailInput),
      purpose_(std::move(purpose)),
      onMessage_(std::move(onMessage)),
      preCheck_(std::move(preCheck)),
      requester_(std::move(requester)),
      timers_(timers) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  code_ = new AccountInputField(QStringLiteral("email_code_input"), QStringLiteral("邮箱验证码"), "key-round", this);
  code_->setCheck(&EmailCodeField::validateCode);
  code_->input()->setInputMethodHints(Qt::ImhDigitsOnly);
  row->addWidget(code_, 1, Qt::AlignTop);
  button_ = makeThemedButton(QString(), ButtonVariant::tonal, this);
  button_->setObjectName(QStringLiteral("email_code_send_button"));
  button_->setMinimumHeight(50);
  button_->setMinimumWidth(120);
  row->addWidget(button_, 0, Qt::AlignTop);
  connect(button_, &QPushButton::clicked, this, &EmailCodeField::send);
  refreshButton();
}

std::optional<QString> EmailCodeField::validateCode(const QString &text) { return validateEmailCode(text); }

QString EmailCodeField::buttonLabel() const {
  if (secondsLeft_ < 1) return sending_ ? QStringLiteral("发送中…") : QStringLiteral("获取验证码");
  return QString::number(secondsLeft_) + QStringLiteral(" 秒后重发");
}

void EmailCodeField::setFieldEnabled(bool enabled) {
  enabled_ = enabled;
  refreshButton();
}

void EmailCodeField::refreshButton() {
  button_->setText(buttonLabel());
  button_->setEnabled(!sending_ && secondsLeft_ < 1 && enabled_);
}

void EmailCodeField::send() {
  // Repeats the button's own condition because send() is public and can be called without a click.
  if (sending_ || secondsLeft_ >= 1 || !enabled_) return;
  // A text returned by the page's check is the refusal shown to the user; none lets the request go
  // on.
  if (preCheck_) {
    if (const std::optional<QString> refused = preCheck_()) {
      onMessage_(*refused, true);
      return;
    }
  }
  const QString email = email_ ? email_->text().trimmed() : QString();
  if (!isAccountEmail(email)) {
    onMessage_(QStringLiteral("请输入正确的邮箱地址"), true);
    return;
  }
  // The code is what comes next; the button is about to be disabled, which would pass the focus on to
  // whichever field follows it (the password).
  code_->input()->setFocus(Qt::OtherFocusReason);
  sending_ = true;
  refreshButton();
  spawnGuarded(runSend(QPointer<EmailCodeField>(this), requester_, email, purpose_),
               QStringLiteral("email code request"));
}

QCoro::Task<void> EmailCodeField::runSend(QPointer<EmailCodeField> self, Requester requester, QString email,
                                          QString purpose) {
  // The requester and both strings are by-value parameters kept in the coroutine frame, so they
  // survive the wait even if the field does not.
  QCoro::Task<Result<EmailCodeRequest>> request = requester(email, purpose);
  const Result<EmailCodeRequest> result = co_await std::move(request);
  // The field may be destroyed during the wait; the result is then dropped without a message.
  if (!self) co_return;
  self->finishSend(result);
}

void EmailCodeField::finishSend(const Result<EmailCodeRequest> &result) {
  sending_ = false;
  if (result.isFailure()) {
    refreshButton();
    onMessage_(userMessageFor(result.error()), true);
    return;
  }
  const qint64 seconds = result.value().resendAfterSeconds;
  // Limited to one day before narrowing to int: 90 stays 90, 0 becomes 60 and 100000 becomes
  // 86400.
  startCountdown(seconds < 1 ? kDefaultResendSeconds : int(std::min<qint64>(seconds, 24 * 3600)));
  onMessage_(QStringLiteral("验证码已发送，请查收邮箱"), false);
}

void EmailCodeField::startCountdown(int seconds) {
  // An earlier countdown must stop first, or both would call tick() and the seconds would run down
  // too fast.
  if (countdown_) countdown_->cancel();
  secondsLeft_ = seconds;
  refreshButton();
  QPointer<EmailCodeField> self(this);
  countdown_ = timers_.periodic(std::chrono::seconds(1), [self] {
    if (self) self->tick();
  });
}

void EmailCodeField::tick() {
  --secondsLeft_;
  // From 60, the sixtieth tick reaches 0, stops the timer and frees the button. The timer is
  // cancelled but not destroyed, since this runs inside its own callback.
  if (secondsLeft_ < 1 && countdown_) countdown_->cancel();
  refreshButton();
}

}  // namespace ovra
