#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>

namespace ovra {

// The fields of a password change form (the login password here, the vault password elsewhere): three
// password inputs that show a dot for every character, the busy flag and the error text.
struct PasswordChangePageState {
  QLineEdit *current = nullptr;
  QLineEdit *newPassword = nullptr;
  QLineEdit *confirm = nullptr;
  bool busy = false;
  std::optional<QString> error;

  // Busy false, no error and three empty password inputs owned by the given widget.
  void initFields(QWidget *owner);
  void setInputsEnabled(bool enabled);
  void clearInputs();
};

}  // namespace ovra
