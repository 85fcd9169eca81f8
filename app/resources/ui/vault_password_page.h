/*
 * A form widget whose busy_ and error_ drive what is shown: submit() is a coroutine that changes
 * them, and two getters expose them read-only.
 */
#pragma once
// "/vault/password": changes the device's vault password after checking the current one.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace ovra {

class PillButton;
class ServiceContainer;

class VaultPasswordSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit VaultPasswordSettingsPage(ServiceContainer &container, QWidget *parent = nullptr);

  QCoro::Task<void> submit();
  bool busy() const { return busy_; }
  std::optional<QString> errorText() const { return error_; }

 private:
  void refresh();

  QPointer<ServiceContainer> container_;
  QLineEdit *current_;
  QLineEdit *next_;
  QLineEdit *confirm_;
  QLabel *error_label_;
  PillButton *button_;
  bool busy_ = false;
  // Empty means there is nothing to report, and refresh() then hides the error label.
  std::optional<QString> error_;
};

}  // namespace ovra
