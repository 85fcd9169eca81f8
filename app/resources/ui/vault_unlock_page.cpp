/*
 * Shows the vault's password form and, through VaultGate, swaps it with the protected page as the
 * session locks and unlocks. VaultUnlockPage holds no logic of its own: it hands services and
 * callbacks to a VaultUnlockState, passes the typed text to it and builds its whole body again on
 * each changed signal. VaultGate listens to the shared VaultSession instead, so an unlock made by
 * the form reaches the gate through the session and not by a direct call.
 */
#include "app/resources/ui/vault_unlock_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/analytics/analytics_tracker.h"
#include "app/data/core_providers.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/router/app_router.h"

#include <QLineEdit>

namespace ovra {

using resview::TextRole;

namespace {

// The pointer is a parameter, so it is copied into the coroutine frame and survives the callback
// that started it. A missing container throws, which the count logic treats as an unknown number
// of resources.
QCoro::Task<std::vector<Resource>> readVaultList(QPointer<ServiceContainer> scope) {
  if (!scope) throw std::runtime_error("no container");
  std::vector<Resource> list = co_await scope->future(vaultResourcesProvider);
  co_return list;
}

QLineEdit *makeSecretField(const QString &objectName) {
  auto *field = new QLineEdit;
  field->setObjectName(objectName);
  field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("QLineEdit[echoMode=\"2\"] { lineedit-password-character: 8226; }"));
  field->setMinimumHeight(44);
  return field;
}

}  // namespace

VaultUnlockPage::VaultUnlockPage(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("vault_unlock_page"));
  layout_ = resview::column(this, 0);
  passwords_ = container.read(vaultPasswordServiceProvider);
  session_ = container.read(vaultSessionProvider);
  QPointer<ServiceContainer> scope(&container);
  // Dependencies keeps plain references to both services; the shared pointers in passwords_ and
  // session_ hold the ownership behind them. The four empty callbacks are filled in below.
  VaultUnlockState::Dependencies deps{*passwords_, *session_, {}, {}, {}, {}};
  deps.vaultList = [scope]() { return readVaultList(scope); };
  deps.track = [scope](QString event) {
    // Errors stop here because tracking runs in the middle of an unlock; a throw would skip
    // clearing the fields and the navigation after it.
    try {
      if (scope) scope->read(analyticsTrackerProvider)->track(event);
    } catch (...) {
    }
  };
  // Without a container this gives an empty location, which doesn't match the unlock route, so no
  // navigation follows.
  deps.currentLocation = [scope]() { return scope ? scope->read(appRouterProvider)->currentLocation() : QString(); };
  deps.go = [scope](QString location) {
    if (scope) scope->read(appRouterProvider)->go(location);
  };
  state_ = new VaultUnlockState(std::move(deps), this);
  connect(state_, &VaultUnlockState::changed, this, &VaultUnlockPage::rebuild);
  // Both fields are null while loading, and confirm_ is also null in unlock mode.
  connect(state_, &VaultUnlockState::clearFields, this, [this] {
    if (password_) password_->clear();
    if (confirm_) confirm_->clear();
  });
  // The first build shows the loading view, since the state starts as loading; loadMode() then
  // emits changed and the form replaces it.
  rebuild();
  spawnGuarded(state_->loadMode(), QStringLiteral("vault unlock mode"));
}

void VaultUnlockPage::submit() {
  spawnGuarded(state_->submit(password_ ? password_->text() : QString(), confirm_ ? confirm_->text() : QString()),
               QStringLiteral("vault unlock"));
}

void VaultUnlockPage::rebuild() {
  // The typed text survives a rebuild (a wrong password keeps it).
  const QString typed = password_ ? password_->text() : QString();
  const QString confirmed = confirm_ ? confirm_->text() : QString();
  // A rebuild can start from a click or Enter inside this very body, so deletion waits for the
  // event loop; hiding it keeps the old form from showing meanwhile.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  // The loading branch returns without creating fields, so the old pointers must not stay behind.
  password_ = nullptr;
  confirm_ = nullptr;
  body_ = new QWidget;
  auto *column = resview::column(body_, 0);
  const VaultUnlockTexts texts = state_->texts();
  auto *bar = new AppBar(texts.title);
  bar->setObjectName(QStringLiteral("vault_unlock_app_bar"));
  bar->setLeading(makeBackButton(this));
  column->addWidget(bar);
  if (state_->loading()) {
    column->addWidget(new LoadingView(QStringLiteral("正在确认账号中的保险箱资源…")), 1);
    layout_->addWidget(body_);
    return;
  }
  auto *content = new QWidget;
  auto *form = resview::column(content, 14, QMargins(24, 24, 24, 24));
  form->addWidget(new AppIcon(AppIconRef::line("vault"), 40), 0, Qt::AlignHCenter);
  form->addWidget(resview::text(texts.headline, TextRole::body, QStringLiteral("vault_unlock_headline")));
  if (state_->countUnknown()) {
    form->addWidget(resview::text(QStringLiteral("暂时无法确认账号里的保险箱资源数量；换机不会删除账号中的资源记录。"),
                                  TextRole::small, QStringLiteral("vault_unlock_count_unknown")));
  }
  form->addWidget(resview::text(texts.passwordLabel, TextRole::small));
  password_ = makeSecretField(QStringLiteral("vault_password_field"));
  // After an unlock the state emits clearFields before its last changed, so the text carried over
  // here is already empty.
  password_->setText(typed);
  password_->setEnabled(!state_->busy());
  form->addWidget(password_);
  if (texts.confirmLabel) {
    form->addWidget(resview::text(*texts.confirmLabel, TextRole::small));
    confirm_ = makeSecretField(QStringLiteral("vault_confirm_field"));
    confirm_->setText(confirmed);
    confirm_->setEnabled(!state_->busy());
    form->addWidget(confirm_);
    connect(confirm_, &QLineEdit::returnPressed, this, &VaultUnlockPage::submit);
  } else {
    // Enter in the password field submits only in unlock mode.
    connect(password_, &QLineEdit::returnPressed, this, &VaultUnlockPage::submit);
  }
  if (const auto error = state_->errorText()) {
    form->addWidget(resview::text(*error, TextRole::error, QStringLiteral("vault_unlock_error")));
  }
  auto *button = new PillButton(
      texts.button, [this] { submit(); }, resview::pill(V3PillStyle::solid, std::nullopt, false, true, 48));
  button->setObjectName(QStringLiteral("vault_unlock_submit"));
  button->setEnabled(!state_->busy());
  form->addWidget(button);
  form->addWidget(resview::text(texts.firstNote, TextRole::muted));
  form->addWidget(
      resview::text(QStringLiteral("保险箱保存的是资源清单与访问控制；文件本体不会上传服务器。"), TextRole::muted));
  form->addStretch(1);
  column->addWidget(makePlainScrollArea(content), 1);
  layout_->addWidget(body_);
}

VaultGate::VaultGate(ServiceContainer &container, std::function<QWidget *()> buildPage, QWidget *parent)
    : QWidget(parent), container_(&container), buildPage_(std::move(buildPage)) {
  setObjectName(QStringLiteral("vault_gate"));
  layout_ = resview::column(this, 0);
  session_ = container.read(vaultSessionProvider);
  connect(session_.get(), &VaultSession::changed, this, &VaultGate::rebuild);
  rebuild();
}

void VaultGate::rebuild() {
  const bool unlocked = session_->isUnlocked();
  // unlocked_ starts empty, which equals neither true nor false, so the first call builds a page.
  // Later signals with the same lock state return here and keep the page with whatever the user
  // has open.
  if (unlocked_ == unlocked) return;
  unlocked_ = unlocked;
  // The unlock page's own submit() may be what unlocked the session and is then still running, so
  // its widget must outlive this call.
  if (shown_) {
    shown_->hide();
    shown_->deleteLater();
  }
  shown_ = nullptr;
  if (unlocked) {
    shown_ = buildViewGuarded([this]() -> QWidget * { return buildPage_(); });
  } else if (container_) {
    shown_ = new VaultUnlockPage(*container_);
  }
  // shown_ is null if the session is locked and the container is gone; the gate then stays empty.
  if (shown_) layout_->addWidget(shown_);
}

}  // namespace ovra
