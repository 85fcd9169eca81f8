/*
 * Creates the three password inputs of a form and enables or clears them together; the masking is
 * left to Qt's password echo mode and a style sheet.
 */
#include "app/account/ui/pages/password_change_page_state.h"

namespace ovra {

namespace {
QLineEdit *passwordInput(QWidget *owner) {
  auto *input = new QLineEdit(owner);
  input->setEchoMode(QLineEdit::Password);
  // One "•" per character, whatever the style's default mask is.
  input->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
  input->setMinimumHeight(44);
  return input;
}
}  // namespace

void PasswordChangePageState::initFields(QWidget *owner) {
  busy = false;
  error.reset();
  current = passwordInput(owner);
  newPassword = passwordInput(owner);
  confirm = passwordInput(owner);
}

void PasswordChangePageState::setInputsEnabled(bool enabled) {
  // The pointers are null until initFields() has run, so this loop and the one in clearInputs()
  // skip null entries.
  for (QLineEdit *input : {current, newPassword, confirm})
    if (input) input->setEnabled(enabled);
}

void PasswordChangePageState::clearInputs() {
  for (QLineEdit *input : {current, newPassword, confirm})
    if (input) input->clear();
}

}  // namespace ovra
