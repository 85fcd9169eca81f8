/*
 * Asks the user a question in a modal dialog and hands the answer back through a coroutine. Both
 * askers follow one path: build the dialog, connect its buttons to accept or reject, open it
 * without blocking, suspend until it finishes, then schedule its deletion and return the result.
 * The dialog may vanish together with its parent window during the wait, so it is held in a
 * QPointer and only tested, not assumed, afterwards.
 */
#include "app/resources/ui/resource_dialogs.h"

#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/ui/theme.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include "app/core/signal_wait.h"

namespace ovra {

using resview::TextRole;

namespace {

// The parent is replaced by its top-level window, so the dialog belongs to the whole window and
// outlives the inner widget that asked. A null parent gives a dialog without an owner.
QDialog *makeDialog(QWidget *parent, const QString &title, const QString &objectName) {
  auto *dialog = new QDialog(parent ? parent->window() : nullptr);
  dialog->setObjectName(objectName);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  // Not deleted on close: the awaited answer arrives through the dialog, so the asker deletes it after.
  dialog->setMinimumWidth(320);
  return dialog;
}

// The leading stretch takes the spare width and keeps both buttons at the right edge, cancel
// first.
QWidget *buttonRow(QPushButton *cancel, QPushButton *confirm) {
  auto *row = new QWidget;
  auto *layout = resview::row(row, 8);
  layout->addStretch(1);
  layout->addWidget(cancel);
  layout->addWidget(confirm);
  return row;
}

}  // namespace

// The texts are taken by value because a coroutine keeps its parameters across the suspension,
// while a reference could outlive what it refers to. The parent is used only before the wait.
QCoro::Task<bool> askConfirm(QWidget *parent, ConfirmTexts texts) {
  QPointer<QDialog> dialog = makeDialog(parent, texts.title, QStringLiteral("confirm_dialog"));
  auto *layout = resview::column(dialog, 14, QMargins(22, 20, 22, 16));
  layout->addWidget(resview::text(texts.title, TextRole::title));
  layout->addWidget(resview::text(texts.text, TextRole::body, QStringLiteral("confirm_dialog_text")));
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text);
  cancel->setObjectName(QStringLiteral("confirm_dialog_cancel"));
  QPushButton *confirm = makeThemedButton(texts.confirm, ButtonVariant::filled);
  confirm->setObjectName(QStringLiteral("confirm_dialog_accept"));
  if (texts.destructive) {
    const AppTheme &theme = themeOf(parent);
    // A widget holds a single style sheet, so this one carries the radius and padding as well as
    // the error colours.
    confirm->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: %3px; padding: %4px %5px; }")
            .arg(theme.colors.error.name(), theme.colors.onError.name())
            .arg(ThemeMetrics::actionButtonRadius)
            .arg(ThemeMetrics::actionButtonPaddingV)
            .arg(ThemeMetrics::actionButtonPaddingH));
  }
  // Both connections are made before open(), so no click can be missed; closing the dialog by
  // Escape also ends in a rejection.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(buttonRow(cancel, confirm));
  dialog->open();
  const std::optional<int> closedWith = co_await nextSignal(dialog.data(), &QDialog::finished);
  // A wait that ends without a value counts as rejected, so only an explicit accept yields true.
  const int result = closedWith.value_or(QDialog::Rejected);
  // The coroutine may be resumed from within the dialog's own finished signal, where a direct
  // delete would destroy the sender while it is still emitting.
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> askRename(QWidget *parent, QString current) {
  QPointer<QDialog> dialog = makeDialog(parent, QStringLiteral("重命名"), QStringLiteral("rename_dialog"));
  auto *layout = resview::column(dialog, 12, QMargins(22, 20, 22, 16));
  layout->addWidget(resview::text(QStringLiteral("重命名"), TextRole::title));
  layout->addWidget(resview::text(QStringLiteral("资源名称"), TextRole::small));
  auto *field = new QLineEdit(current);
  field->setObjectName(QStringLiteral("rename_field"));
  // The limit applies to the starting text too: a current name of 130 characters appears as its
  // first 120.
  field->setMaxLength(120);
  layout->addWidget(field);
  QPushButton *cancel = makeThemedButton(QStringLiteral("取消"), ButtonVariant::text);
  cancel->setObjectName(QStringLiteral("rename_cancel"));
  QPushButton *save = makeThemedButton(QStringLiteral("保存"), ButtonVariant::filled);
  save->setObjectName(QStringLiteral("rename_save"));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  layout->addWidget(buttonRow(cancel, save));
  // The entered text goes into a string owned jointly by the handler and the coroutine, so after
  // the wait it can be read without touching the field, which may be gone with the dialog.
  auto text = std::make_shared<QString>();
  QObject::connect(dialog, &QDialog::accepted, field, [field, text] { *text = field->text(); });
  dialog->open();
  field->setFocus();
  // With the old name selected, typing replaces it at once.
  field->selectAll();
  const std::optional<int> closedWith = co_await nextSignal(dialog.data(), &QDialog::finished);
  const int result = closedWith.value_or(QDialog::Rejected);
  if (dialog) dialog->deleteLater();
  if (result != QDialog::Accepted) co_return std::nullopt;
  // The text is neither trimmed nor checked for being empty or unchanged; callers have to do that.
  co_return std::optional<QString>(*text);
}

}  // namespace ovra
