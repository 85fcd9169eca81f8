#pragma once

#include "app/account/ui/pages/account_page_services.h"

#include <QPointer>
#include <QWidget>

namespace ovra {

class AccountInputField;
class BusyButton;
class EmailCodeField;
class FormNotice;

// Sets a new password with the e-mail and a code the service mails. Shown over the login page; closes
// itself after a successful reset, which has also ended this device's session.
class PasswordResetPage : public QWidget {
  Q_OBJECT
 public:
  explicit PasswordResetPage(AccountPageServices services, QWidget *parent = nullptr);

  bool isBusy() const { return busy_; }
  void submit();
  FormNotice *notice() const { return notice_; }
  EmailCodeField *codeField() const { return codeField_; }

 private:
  static QCoro::Task<void> runSubmit(QPointer<PasswordResetPage> self, std::shared_ptr<AuthService> auth, QString code,
                                     QString email, QString password);
  void finishSubmit(const Result<void> &result);
  void setBusy(bool busy);

  AccountPageServices services_;
  bool busy_ = false;
  AccountInputField *email_;
  EmailCodeField *codeField_;
  AccountInputField *password_;
  FormNotice *notice_;
  BusyButton *submit_;
};

}  // namespace ovra
