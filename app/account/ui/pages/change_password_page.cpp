/*
 * Lets a signed-in user replace the login password through a three-field form. submit() checks the
 * input locally, marks the form busy and starts runSubmit, which awaits the auth service and
 * returns to the page through finishSubmit. The request does not depend on the page: it owns its
 * strings and the service, and reports back only if the page still exists. The inputs and the busy
 * and error values live in state_, while setBusy and setError keep the widgets in step with it.
 */
#include "app/account/ui/pages/change_password_page.h"

#include "app/account/ui/views/account_input_field.h"
#include "app/account/ui/views/account_page_parts.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

ChangePasswordPage::ChangePasswordPage(AccountPageServices services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("change_password_page"));
  const TextTheme &text = appTheme().text;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(makeAccountPageBar(
      QStringLiteral("修改登录密码"),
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
  column->setSpacing(10);

  // Creates the three inputs, so it has to run before the table below copies their pointers.
  state_.initFields(content);
  const struct {
    QLineEdit *input;
    const char *id;
    const char *label;
    const char *hint;
  } fields[] = {{state_.current, "change_password_current", "当前密码", nullptr},
                {state_.newPassword, "change_password_new", "新密码", "至少 8 位"},
                {state_.confirm, "change_password_confirm", "确认新密码", nullptr}};
  for (const auto &field : fields) {
    column->addWidget(makeThemedLabel(
        QString::fromUtf8(field.label), text.labelLarge, [](const AppTheme &t) { return t.colors.onSurface; },
        content));
    field.input->setObjectName(QString::fromLatin1(field.id));
    if (field.hint) field.input->setPlaceholderText(QString::fromUtf8(field.hint));
    column->addWidget(boxedInput(field.input, content));
  }
  connect(state_.confirm, &QLineEdit::returnPressed, this, &ChangePasswordPage::submit);

  notice_ = new FormNotice(QStringLiteral("change_password"), content);
  column->addWidget(notice_);
  submit_ = new BusyButton(QStringLiteral("确认修改"), content);
  submit_->setObjectName(QStringLiteral("change_password_submit"));
  connect(submit_, &QPushButton::clicked, this, &ChangePasswordPage::submit);
  column->addWidget(submit_);
  QLabel *note = makeThemedLabel(
      QStringLiteral("修改成功后所有设备都需要用新密码重新登录；本机已下载的文件与下载任务不受影响。"), text.bodySmall,
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content);
  note->setWordWrap(true);
  column->addWidget(note);
  column->addStretch(1);
  scroll->setWidget(content);
}

void ChangePasswordPage::setError(const std::optional<QString> &error) {
  state_.error = error;
  notice_->setError(error);
}

void ChangePasswordPage::setBusy(bool busy) {
  state_.busy = busy;
  state_.setInputsEnabled(!busy);
  submit_->setBusy(busy);
}

void ChangePasswordPage::submit() {
  // The Enter key in the confirmation input also leads here, so a disabled button alone would not
  // stop a second request.
  if (state_.busy) return;
  // Checked as typed: passwords are never trimmed, and every UTF-16 unit counts.
  const QString current = state_.current->text();
  const QString next = state_.newPassword->text();
  // Seven letters are refused, while four emoji of two units each give a size of 8 and pass. The
  // checks stop at the first failure, so a short password is reported before a mismatch.
  if (next.size() < 8) {
    setError(QStringLiteral("新密码至少 8 位"));
    return;
  }
  if (state_.confirm->text() != next) {
    setError(QStringLiteral("两次输入的新密码不一致"));
    return;
  }
  if (next == current) {
    setError(QStringLiteral("新密码不能与当前密码相同"));
    return;
  }
  // Set before the task is created: without a service runSubmit reaches finishSubmit without
  // suspending, and a later setBusy(true) would leave the form locked.
  setBusy(true);
  setError(std::nullopt);
  std::shared_ptr<AuthService> auth = services_.auth ? services_.auth() : nullptr;
  spawnGuarded(runSubmit(QPointer<ChangePasswordPage>(this), std::move(auth), current, next),
               QStringLiteral("password change"));
}

// Static and with parameters by value, so the coroutine frame keeps the strings and the service
// alive across the await even when the page is closed meanwhile.
QCoro::Task<void> ChangePasswordPage::runSubmit(QPointer<ChangePasswordPage> self, std::shared_ptr<AuthService> auth,
                                                QString current, QString next) {
  if (!auth) {
    if (self) self->finishSubmit(Failure(authUnavailableError()));
    co_return;
  }
  QCoro::Task<Result<void>> request = auth->changePassword(current, next);
  const Result<void> result = co_await std::move(request);
  if (self) self->finishSubmit(result);
}

// Ends both outcomes. A failure keeps the typed passwords for another try; a success clears them.
void ChangePasswordPage::finishSubmit(const Result<void> &result) {
  setBusy(false);
  if (result.isFailure()) {
    setError(userMessageFor(result.error()));
    return;
  }
  state_.clearInputs();
  showAppToast(QStringLiteral("登录密码已修改，请用新密码重新登录"), this, kDefaultToastDuration, std::nullopt,
               AppNoticeKind::success);
  // Comes last, after the toast has used this page, since the callback may take the page away.
  if (services_.close) services_.close();
}

}  // namespace ovra
