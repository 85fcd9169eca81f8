/*
 * Asks for confirmation, signs the account out and reports the outcome in a toast. A click starts
 * confirmAndSignOut, which waits for the dialog's answer, then for the account service, then
 * resets the user-scoped state. Page, button and container can disappear during either wait, so
 * they are held through guarded pointers and tested again afterwards. Account deactivation has no
 * view here; it is offered to the shell through the hooks, together with the button.
 */
#include "app/account/ui/views/sign_out_button.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/account/ui/pages/user_scoped_reset.h"
#include "app/core/container/service_container.h"
#include "app/core/signal_wait.h"
#include "app/core/user_messages.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <memory>

namespace ovra {

namespace sign_out_detail {

// The shared pointer is taken by value, so the coroutine keeps the service alive until the
// sign-out ends, even if the container drops it meanwhile.
QCoro::Task<Result<void>> signOutWith(std::shared_ptr<AuthService> auth) {
  QCoro::Task<Result<void>> running = auth->signOut();
  Result<void> result = co_await std::move(running);
  co_return result;
}

// Owns both the service and the password for the length of the call, for the same reason as
// signOutWith.
QCoro::Task<Result<void>> deactivateWith(std::shared_ptr<AuthService> auth, QString password) {
  QCoro::Task<Result<void>> running = auth->deactivate(std::move(password));
  Result<void> result = co_await std::move(running);
  co_return result;
}

// Wraps an error that occurred before any work began as a finished task, so callers read one kind
// of result and need no catch.
QCoro::Task<Result<void>> failedBeforeStart(AppErrorPtr error) { co_return Result<void>(Failure(std::move(error))); }

// Not a coroutine itself: the container reference is used during the call and is not kept in a
// suspended frame, so the container may go away while the deactivation runs.
QCoro::Task<Result<void>> deactivateAccount(ServiceContainer &container, QString password) {
  std::shared_ptr<AuthService> auth;
  try {
    auth = container.read(authServiceProvider);
  } catch (...) {
    // fromCurrent reads the exception being handled, so it has to be called inside the catch
    // block.
    return failedBeforeStart(AppError::fromCurrent());
  }
  return deactivateWith(std::move(auth), std::move(password));
}

}  // namespace sign_out_detail

SignOutConfirmDialog::SignOutConfirmDialog(Brightness brightness, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("sign_out_confirm_dialog"));
  setWindowTitle(QStringLiteral("退出登录"));
  setModal(true);
  // Set on the dialog itself, because askSignOutConfirmation creates it without a parent whose
  // theme it could follow.
  setThemeBrightness(this, brightness);
  const AppTheme &theme = AppTheme::build(brightness);
  // Named, so the rule reaches the dialog's own background only.
  setStyleSheet(QStringLiteral("QDialog#sign_out_confirm_dialog{background:%1;}").arg(theme.colors.surface.name()));
  setMinimumWidth(340);
  setMaximumWidth(440);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(12);
  QLabel *title = makeThemedLabel(
      QStringLiteral("退出登录"), theme.text.titleMedium.withSize(18).withWeight(600),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title->setObjectName(QStringLiteral("sign_out_confirm_title"));
  column->addWidget(title);
  QLabel *text = makeThemedLabel(
      QStringLiteral("退出后需要重新登录才能在新设备上看到资源列表；本机文件与下载任务不受影响。"),
      theme.text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  text->setObjectName(QStringLiteral("sign_out_confirm_text"));
  text->setWordWrap(true);
  column->addWidget(text);
  column->addSpacing(4);

  auto *buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text, this);
  cancel->setObjectName(QStringLiteral("sign_out_confirm_cancel"));
  // The text button takes the theme's primary colour, so it stays readable on the dark surface too.
  cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;}").arg(theme.colors.primary.name()));
  cancel->setMinimumSize(72, 40);
  // Both buttons close the dialog through QDialog, which emits finished with the matching result;
  // that signal is what askSignOutConfirmation waits for. Escape rejects in the same way.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  QPushButton *confirm = makeThemedButton(QStringLiteral("退出"), ButtonVariant::filled, this);
  confirm->setObjectName(QStringLiteral("sign_out_confirm_ok"));
  // Return confirms the sign-out, unless another button has the focus.
  confirm->setDefault(true);
  confirm->setMinimumSize(88, 40);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
}

QCoro::Task<bool> askSignOutConfirmation(QWidget *context) {
  // Unparented and owned by this frame: a page that closes under the question cannot delete it twice, and
  // the answer always arrives.
  const Brightness brightness = themeOf(context).brightness;
  auto dialog = std::make_unique<SignOutConfirmDialog>(brightness);
  if (context && context->window()) {
    const QSize size = dialog->sizeHint();
    // An unparented dialog is not centred over the page by Qt, so it is placed by hand. With the
    // window's centre at (500, 400) and a size of 340 x 200, the top left corner lands at (330,
    // 300).
    dialog->move(context->window()->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
  }
  // The window dims behind the question while it is asked.
  QPointer<ModalBackdrop> backdrop = context && context->window() ? new ModalBackdrop(context->window()) : nullptr;
  // Removes the dimming on every way out of the coroutine. The guarded pointer is null if the
  // window was destroyed first and took the backdrop with it, and deleting null does nothing.
  const auto dropBackdrop = qScopeGuard([backdrop] { delete backdrop.data(); });
  SignOutConfirmDialog *shown = dialog.get();
  // open returns at once, unlike exec, so no nested event loop runs and the wait happens in the
  // co_await below.
  shown->open();
  const std::optional<int> closedWith = co_await nextSignal(shown, &QDialog::finished);
  // A wait that ends without a result counts as a refusal, so nobody is signed out without having
  // confirmed.
  const int result = closedWith.value_or(QDialog::Rejected);
  co_return result == QDialog::Accepted;
}

SignOutButton::SignOutButton(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(&container), confirm_(askSignOutConfirmation) {
  setObjectName(QStringLiteral("sign_out_button"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  button_ = makeThemedButton(QStringLiteral("退出登录"), ButtonVariant::filled, this);
  button_->setObjectName(QStringLiteral("mineSignOutButton"));
  button_->setFixedHeight(53);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(button_);
  connect(button_, &QPushButton::clicked, this,
          [this] { spawnGuarded(confirmAndSignOut(), QStringLiteral("sign out")); });

  // Takes no space until somebody is known to be signed in.
  setVisible(false);
  QPointer<SignOutButton> self(this);
  // Any presence other than signedIn hides the button, including one that is not known yet. The
  // handle is stored in a member so that the watch lasts as long as the button.
  userWatch_ = featureHooks().watchCurrentUser(container, [self](const CurrentUserState &state) {
    if (self) self->setVisible(state.presence == UserPresence::signedIn);
  });
}

// Steps run in a fixed order: ask, disable, sign out, reset, then report. After each wait the
// pointers are tested again before a member is used.
QCoro::Task<void> SignOutButton::confirmAndSignOut() {
  QPointer<SignOutButton> self(this);
  QPointer<ServiceContainer> scope = container_;
  if (!scope || !confirm_) co_return;
  QCoro::Task<bool> asking = confirm_(this);
  const bool confirmed = co_await std::move(asking);
  // The question can stay open for long, so the button or the container may be gone even when the
  // answer was yes.
  if (!confirmed || !self || !scope) co_return;
  // Taken before the sign-out starts and guarded, since the window can close while it runs.
  QPointer<QWidget> messenger(window());
  // Blocks a second sign-out while this one is running; it is enabled again below whatever the
  // result is.
  button_->setEnabled(false);
  std::shared_ptr<AuthService> auth;
  // Starts as a failure, so a path that never reaches the service cannot be reported as a success.
  // Either the caught error or the service's own result replaces it.
  Result<void> result = Failure(AppError::create(AppErrorCode::unknown, QStringLiteral("sign out not run")));
  try {
    auth = scope->read(authServiceProvider);
  } catch (...) {
    result = Failure(AppError::fromCurrent());
  }
  if (auth) {
    QCoro::Task<Result<void>> running = sign_out_detail::signOutWith(auth);
    result = co_await std::move(running);
  }
  // The account operation has finished: the account-dependent state follows it even if the page went.
  if (scope) resetUserScopedState(*scope);
  // Comes after the reset on purpose: the reset needs just the container, while everything below
  // uses the button. If the button is gone, no toast is shown. The reset also runs after a failed
  // sign-out.
  if (!self) co_return;
  button_->setEnabled(true);
  if (result.isSuccess())
    showAppToast(QStringLiteral("已退出登录"), messenger, kDefaultToastDuration, std::nullopt, AppNoticeKind::success);
  else
    showAppToast(userMessageFor(result.error()), messenger, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
}

void installSignOutHooks(FeatureHooks &hooks) {
  // The button is created without a parent, so the caller has to put it in a layout or delete it.
  hooks.signOutButton = [](ServiceContainer &container) -> QWidget * { return new SignOutButton(container); };
  hooks.deactivateAccount = sign_out_detail::deactivateAccount;
}

}  // namespace ovra
