/*
 * Builds a form with the current password and two entries of the new one, and sends the change to
 * the vault password service. Both the button and Enter in the last field start submit(), which
 * checks that the new entries match, awaits the service and then either shows an error or leaves
 * the page. busy_ and error_ hold the state between these steps, and refresh() copies them to the
 * widgets, so it has to run after either changes.
 */
#include "app/resources/ui/vault_password_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/user_messages.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/router/app_router.h"

#include <QLineEdit>

namespace ovra {

using resview::TextRole;

namespace {

QLineEdit *makeChangeField(const QString &objectName) {
  auto *field = new QLineEdit;
  field->setObjectName(objectName);
  field->setEchoMode(QLineEdit::Password);
  // The selector matches echo mode 2, which is QLineEdit::Password, so the mode is set before the
  // style sheet is applied.
  field->setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 8226; }"));
  field->setMinimumHeight(44);
  return field;
}

}  // namespace

VaultPasswordSettingsPage::VaultPasswordSettingsPage(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("vault_password_page"));
  auto *page = resview::column(this, 0);
  auto *bar = new AppBar(QStringLiteral("修改保险箱密码"));
  bar->setLeading(makeBackButton(this));
  page->addWidget(bar);
  auto *content = new QWidget;
  auto *form = resview::column(content, 10, QMargins(24, 20, 24, 24));
  current_ = makeChangeField(QStringLiteral("vault_current_password"));
  next_ = makeChangeField(QStringLiteral("vault_new_password"));
  confirm_ = makeChangeField(QStringLiteral("vault_confirm_new_password"));
  form->addWidget(resview::text(QStringLiteral("当前密码"), TextRole::small));
  form->addWidget(current_);
  form->addWidget(resview::text(QStringLiteral("新密码"), TextRole::small));
  form->addWidget(next_);
  form->addWidget(resview::text(QStringLiteral("确认新密码"), TextRole::small));
  form->addWidget(confirm_);
  error_label_ = resview::text(QString(), TextRole::error, QStringLiteral("vault_password_error"));
  form->addWidget(error_label_);
  button_ = new PillButton(
      QStringLiteral("确认修改"), [this] { spawnGuarded(submit(), QStringLiteral("vault password change")); },
      resview::pill(V3PillStyle::solid, std::nullopt, false, true, 48));
  button_->setObjectName(QStringLiteral("vault_password_submit"));
  form->addWidget(button_);
  form->addWidget(
      resview::text(QStringLiteral("密码长度与派生强度由应用配置决定；密码只保存在本机安全存储，服务器不保存密码。"),
                    TextRole::muted));
  form->addStretch(1);
  page->addWidget(makePlainScrollArea(content), 1);
  connect(confirm_, &QLineEdit::returnPressed, this,
          [this] { spawnGuarded(submit(), QStringLiteral("vault password change")); });
  // Puts the initial state on the widgets; with no error yet, this hides the empty error label.
  refresh();
}

void VaultPasswordSettingsPage::refresh() {
  for (QLineEdit *field : {current_, next_, confirm_}) field->setEnabled(!busy_);
  button_->setEnabled(!busy_);
  error_label_->setText(error_.value_or(QString()));
  error_label_->setVisible(error_.has_value());
}

QCoro::Task<void> VaultPasswordSettingsPage::submit() {
  // Enter and the button both lead here, so busy_ keeps a second change from starting while one is
  // awaited.
  if (busy_ || !container_) co_return;
  // Two empty entries count as equal and go on to changePassword(), whose failure would show up as
  // the error text.
  if (next_->text() != confirm_->text()) {
    error_ = QStringLiteral("两次输入的新密码不一致");
    refresh();
    co_return;
  }
  QPointer<VaultPasswordSettingsPage> self(this);
  busy_ = true;
  error_.reset();
  refresh();
  // Kept for after the await: the page may be gone by then.
  QPointer<QWidget> messenger(window());
  // Read before the await and held as a shared pointer, so pop() needs neither the container nor a
  // member afterwards.
  std::shared_ptr<AppRouter> router = container_->read(appRouterProvider);
  const std::shared_ptr<VaultPasswordService> passwords = container_->read(vaultPasswordServiceProvider);
  const QString current = current_->text();
  const QString next = next_->text();
  auto job = passwords->changePassword(current, next);
  const Result<void> changed = co_await std::move(job);
  // The page can be destroyed during the await; touching busy_ or the fields would then use freed
  // memory.
  if (!self) co_return;
  busy_ = false;
  // A failure leaves the typed text in place and enables the form again.
  if (changed.isFailure()) {
    error_ = userMessageFor(changed.error());
    refresh();
    co_return;
  }
  current_->clear();
  next_->clear();
  confirm_->clear();
  refresh();
  // The toast is given the window, not this page, because the pop below takes the page away.
  showAppToast(QStringLiteral("保险箱密码已更新"), messenger, kDefaultToastDuration, std::nullopt,
               AppNoticeKind::success);
  router->pop();
}

}  // namespace ovra
