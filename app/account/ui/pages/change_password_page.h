#pragma once

#include "app/account/ui/pages/account_page_services.h"
#include "app/account/ui/pages/password_change_page_state.h"

#include <QPointer>
#include <QWidget>

namespace ovra {

class BusyButton;
class FormNotice;

// Replaces the login password with the current one and the new one twice. A successful change ends the
// session on this device (and, on the service, on every device): the user signs in again.
class ChangePasswordPage : public QWidget {
  Q_OBJECT
 public:
  explicit ChangePasswordPage(AccountPageServices services, QWidget *parent = nullptr);

  const PasswordChangePageState &state() const { return state_; }
  // The confirm button's and the confirmation input's Enter action.
  void submit();
  FormNotice *notice() const { return notice_; }

 private:
  static QCoro::Task<void> runSubmit(QPointer<ChangePasswordPage> self, std::shared_ptr<AuthService> auth,
                                     QString current, QString next);
  void finishSubmit(const Result<void> &result);
  void setBusy(bool busy);
  void setError(const std::optional<QString> &error);

  AccountPageServices services_;
  PasswordChangePageState state_;
  FormNotice *notice_;
  BusyButton *submit_;
};

}  // namespace ovra
