/*
 * Asks whether to bind an invite code and turns the user's answer into an awaited bool. The
 * coroutine creates the dialog, centres it over the page's window, opens it without blocking and
 * resumes on the finished signal. Both buttons end in that signal through accept or reject, and
 * anything other than accept counts as no.
 */
#include "app/growth/ui/invites/invite_clipboard_prompt.h"

#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "app/core/signal_wait.h"

#include <memory>

namespace ovra {

InviteCodePromptDialog::InviteCodePromptDialog(const QString &code, Brightness brightness, QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("invite_clipboard_dialog"));
  setWindowTitle(QStringLiteral("发现邀请码"));
  setModal(true);
  // The dialog is opened without a parent to take a theme from, so the caller passes the page's
  // brightness in.
  setThemeBrightness(this, brightness);
  const AppTheme &theme = AppTheme::build(brightness);
  // The selector uses the object name set above, so the background applies to the dialog alone and
  // not to its children. The two names must change together.
  setStyleSheet(QStringLiteral("QDialog#invite_clipboard_dialog{background:%1;}").arg(theme.colors.surface.name()));
  setMinimumWidth(320);
  setMaximumWidth(440);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(12);
  column->addWidget(makeThemedLabel(
      QStringLiteral("发现邀请码"), theme.text.titleMedium.withSize(18).withWeight(600),
      [](const AppTheme &t) { return t.colors.onSurface; }, this));
  QLabel *text = makeThemedLabel(
      QStringLiteral("是否绑定邀请码 ") + code + QStringLiteral("？"), theme.text.bodyMedium,
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  text->setObjectName(QStringLiteral("invite_clipboard_text"));
  text->setWordWrap(true);
  column->addWidget(text);
  auto *buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text, this);
  cancel->setObjectName(QStringLiteral("invite_clipboard_cancel"));
  cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;}").arg(theme.colors.primary.name()));
  cancel->setMinimumSize(72, 40);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  QPushButton *bind = makeThemedButton(QStringLiteral("绑定"), ButtonVariant::filled, this);
  bind->setObjectName(QStringLiteral("invite_clipboard_bind"));
  // Enter chooses binding, while Escape goes through reject like the cancel button.
  bind->setDefault(true);
  bind->setMinimumSize(88, 40);
  connect(bind, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(bind);
  column->addLayout(buttons);
}

QCoro::Task<bool> askBindInviteCode(QPointer<QWidget> context, QString code) {
  if (!context) co_return false;
  // Unparented and owned by this frame, so the answer always arrives even if the page goes meanwhile.
  auto dialog = std::make_unique<InviteCodePromptDialog>(code, themeOf(context).brightness);
  if (QWidget *window = context->window()) {
    // The dialog has not been laid out yet, so its hint stands in for its size. A hint of 320 by
    // 160 puts the corner 160 left of and 80 above the window's centre.
    const QSize size = dialog->sizeHint();
    dialog->move(window->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
  }
  InviteCodePromptDialog *shown = dialog.get();
  shown->open();
  const std::optional<int> closedWith = co_await nextSignal(shown, &QDialog::finished);
  // An empty result means the wait ended without the signal, and it is taken as a refusal.
  const int result = closedWith.value_or(QDialog::Rejected);
  co_return result == QDialog::Accepted;
}

}  // namespace ovra
