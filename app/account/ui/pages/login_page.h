#pragma once

#include "app/account/ui/pages/account_page_services.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;
class QStackedWidget;

namespace ovra {

class AccountInputField;
class AppBar;
class BusyButton;
class EmailCodeField;
class FormNotice;

// The one place to sign in with e-mail and password or to create an account with an e-mail code. It also
// collects the consent to the user agreement and the privacy policy, recorded before the request is sent.
// It closes itself after a successful sign-in; a caller waiting for it looks at the session itself.
class LoginPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { login, registration };

  explicit LoginPage(LoginPageServices services, QWidget *parent = nullptr);

  Mode mode() const { return mode_; }
  bool isBusy() const { return busy_; }
  void toggleMode();
  void submit();
  // The consent error, or none when the effective consent is given.
  std::optional<QString> consentError() const;
  void showCodeMessage(const QString &text, bool isError);
  void openPasswordReset();

  FormNotice *notice() const { return notice_; }
  EmailCodeField *codeField() const { return codeField_; }

 private:
  static QCoro::Task<void> runLoadConsent(QPointer<LoginPage> self, LoginPageServices services);
  static QCoro::Task<void> runSubmit(QPointer<LoginPage> self, LoginPageServices services, bool registering,
                                     QString code, QString email, QString nickname, QString password);
  void finishSubmit(const Result<AccountSnapshot> &result, bool registering);
  void setStoredConsent(bool accepted);
  void onConsentClicked(bool ticked);
  bool effectiveConsent() const;
  void setBusy(bool busy);
  void showMode();

  LoginPageServices services_;
  Mode mode_ = Mode::login;
  bool busy_ = false;
  bool storedConsent_ = false;
  bool consentTouched_ = false;
  bool consentTicked_ = false;

  QStackedWidget *stack_;
  AppBar *bar_;
  AccountInputField *loginEmail_;
  AccountInputField *registerEmail_;
  EmailCodeField *codeField_;
  AccountInputField *password_;
  AccountInputField *nickname_;
  FormNotice *notice_;
  BusyButton *submit_;
  QCheckBox *consent_;
  QPushButton *terms_;
  QPushButton *privacy_;
  QPushButton *forgot_;
  QPushButton *modeSwitch_;
  QPointer<QWidget> resetPage_;
};

}  // namespace ovra
