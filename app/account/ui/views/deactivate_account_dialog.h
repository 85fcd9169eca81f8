#pragma once

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ovra {

struct User;

// The three texts the dialog shows of the account, fixed when it opens.
struct DeactivationLabels {
  QString accountLabel;
  QString avatarLetter;
  QString releasedIdentifierLabel;

  static DeactivationLabels of(const User *user);
};

// The password field, the acknowledgement and whether the text is hidden. The dialog can be confirmed
// when acknowledged and the password is not empty; the password is taken exactly as typed.
struct DeactivateAccountDialogState {
  QString password;
  bool acknowledged = false;
  bool obscured = true;

  bool canConfirm() const { return acknowledged && !password.isEmpty(); }
};

// Asks for the current login password and an explicit acknowledgement before an account is deactivated.
// It stores nothing; the password is handed back once.
class DeactivateAccountDialog : public QDialog {
  Q_OBJECT
 public:
  DeactivateAccountDialog(DeactivationLabels labels, QWidget *parent = nullptr);

  // Shows the dialog (window-modal) over parent's window and completes with the password when confirmed,
  // none when cancelled, dismissed or taken down with its parent.
  static QCoro::Task<std::optional<QString>> open(QWidget *parent, DeactivationLabels labels);

  const DeactivateAccountDialogState &state() const { return state_; }
  // The password when it was confirmed (after the dialog closed).
  const std::optional<QString> &answer() const { return answer_; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QWidget *buildContent();
  void rebuild();
  void submitFromKeyboard();
  void confirm();
  void fitToWindow();

  DeactivationLabels labels_;
  DeactivateAccountDialogState state_;
  std::optional<QString> answer_;
  bool couldConfirm_ = false;  // as of the last rebuild
  QLineEdit *password_ = nullptr;
  QCheckBox *acknowledge_ = nullptr;
  QPushButton *visibility_ = nullptr;
  QPushButton *confirm_ = nullptr;
};

// Ends a wait for a dialog from the event loop, never from inside the dialog's own destruction.
class DialogOutcome : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void done();
};

}  // namespace ovra
