#pragma once

#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/theme.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace ovra {

class ServiceContainer;
struct FeatureHooks;

// The question before a sign-out: "取消" and dismissing answer no, "退出" answers yes.
class SignOutConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SignOutConfirmDialog(Brightness brightness, QWidget *parent = nullptr);
};

// Opens the question over `context`; true only for "退出".
QCoro::Task<bool> askSignOutConfirmation(QWidget *context);

// The mine page's last entry: a full-width filled "退出登录" while somebody is signed in (the shell's
// current-user hook), nothing otherwise.
// After the sign-out the account-dependent state is reset even when the button has gone meanwhile (the
// account operation has finished); only the toast needs the button.
class SignOutButton : public QWidget {
  Q_OBJECT
 public:
  using Confirm = std::function<QCoro::Task<bool>(QWidget *context)>;

  explicit SignOutButton(ServiceContainer &container, QWidget *parent = nullptr);

  // Tests answer the question without a dialog.
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  QCoro::Task<void> confirmAndSignOut();
  QPushButton *button() const { return button_; }

 private:
  QPointer<ServiceContainer> container_;
  QPushButton *button_ = nullptr;
  Confirm confirm_;
  WatchHandle userWatch_;
};

// Fills the shell's sign-out button and the service side of the deactivation.
void installSignOutHooks(FeatureHooks &hooks);

}  // namespace ovra
