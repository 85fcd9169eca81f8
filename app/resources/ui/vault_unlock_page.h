#pragma once
// The vault's unlock page ("/vault/unlock" and the gate's locked view) and the gate that shows it in place
// of a vault page while the session is locked.

#include "app/resources/ui/vault_unlock_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;

namespace ovra {

class ServiceContainer;

class VaultUnlockPage : public QWidget {
  Q_OBJECT
 public:
  explicit VaultUnlockPage(ServiceContainer &container, QWidget *parent = nullptr);
  VaultUnlockState &state() { return *state_; }
  QLineEdit *passwordField() const { return password_; }
  QLineEdit *confirmField() const { return confirm_; }

 private:
  void rebuild();
  void submit();

  QPointer<ServiceContainer> container_;
  std::shared_ptr<VaultPasswordService> passwords_;
  std::shared_ptr<VaultSession> session_;
  VaultUnlockState *state_ = nullptr;
  QVBoxLayout *layout_;
  QWidget *body_ = nullptr;
  QLineEdit *password_ = nullptr;
  QLineEdit *confirm_ = nullptr;
};

// Shows the unlock page while the vault session is locked, else the wrapped page; follows the session.
class VaultGate : public QWidget {
  Q_OBJECT
 public:
  VaultGate(ServiceContainer &container, std::function<QWidget *()> buildPage, QWidget *parent = nullptr);

 private:
  void rebuild();

  QPointer<ServiceContainer> container_;
  std::shared_ptr<VaultSession> session_;
  std::function<QWidget *()> buildPage_;
  QVBoxLayout *layout_;
  QWidget *shown_ = nullptr;
  std::optional<bool> unlocked_;
};

}  // namespace ovra
