/*
 * Builds a bordered text field with an icon and a message line below it, and ties that line to a
 * check. validate() runs check_ on the current text, passes the outcome to showMessage() and
 * reports whether the text was accepted. The label itself holds the message state, which message()
 * reads back, so there is no second copy to keep in step.
 */
#include "app/account/views/account_input_field.h"

#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

AccountInputField::AccountInputField(const QString &id, const QString &label, std::string_view icon, QWidget *parent)
    : QWidget(parent)
{
  const AppTheme &theme = themeOf(parent ? parent : this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto *box = new QFrame(this);
  box->setObjectName(id + QStringLiteral("_box"));
  // The id selector confines the border and background to this frame. A bare QFrame rule would
  // also reach any QFrame descendants inside the box.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: %3px; background: %4; }")
                         .arg(box->objectName(), theme.colors.outline.name(), QString::number(ThemeMetrics::fieldRadius),
                              theme.colors.surface.name()));
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(ThemeMetrics::fieldPaddingH, 6, ThemeMetrics::fieldPaddingH, 6);
  row->setSpacing(10);
  row->addWidget(new AppIcon(AppIconRef::line(icon), 20, std::nullopt, box));

  input_ = new QLineEdit(box);
  input_->setObjectName(id);
  input_->setPlaceholderText(label);
  input_->setFrame(false);
  input_->setMinimumHeight(36);
  input_->setFont(theme.text.bodyMedium.withSize(15).font());
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  row->addWidget(input_, 1);
  column->addWidget(box);

  message_ = makePlainLabel(QString(), theme.text.bodySmall, theme.colors.error, this);
  message_->setObjectName(id + QStringLiteral("_message"));
  message_->setContentsMargins(ThemeMetrics::fieldPaddingH, 0, 0, 0);
  message_->hide();
  column->addWidget(message_);
}

void AccountInputField::setSecret(bool secret)
{
  input_->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
}

bool AccountInputField::validate()
{
  // Without a check every text is accepted. A returned string is the complaint to show, nullopt
  // means there is none, and that also clears an earlier message.
  const std::optional<QString> found = check_ ? check_(input_->text()) : std::nullopt;
  showMessage(found);
  return !found;
}

void AccountInputField::showMessage(const std::optional<QString> &message)
{
  message_->setText(message.value_or(QString()));
  // Visibility follows presence, not content: an empty string still shows the label.
  message_->setVisible(message.has_value());
}

std::optional<QString> AccountInputField::message() const
{
  // isHidden() reports the label's own hidden state, so a message is found even while the
  // surrounding window is not on screen, where isVisible() would be false.
  if (message_->isHidden())
    return std::nullopt;
  return message_->text();
}

}  // namespace ovra
