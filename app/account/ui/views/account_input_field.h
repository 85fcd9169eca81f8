#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>

class QLabel;

namespace ovra {

// The rounded frame of an account input, drawn in the colours of the theme it sits in when it is painted.
class FieldBox : public QFrame {
  Q_OBJECT
 public:
  explicit FieldBox(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void followTheme();
};

// Wraps a bare input into a field box (a password change page's inputs).
FieldBox *boxedInput(QLineEdit *input, QWidget *parent);

// One input of an account form: a line icon, the text input (its placeholder is the field's label) and,
// under it, the message of the field's check. Checks run only when the form asks (validate), never
// while typing. The input's objectName is the field's identifier; its message label is "<id>_message".
class AccountInputField : public QWidget {
  Q_OBJECT
 public:
  using Check = std::function<std::optional<QString>(const QString &)>;

  AccountInputField(const QString &id, const QString &label, std::string_view icon, QWidget *parent = nullptr);

  QLineEdit *input() const { return input_; }
  QString text() const { return input_->text(); }
  void setCheck(Check check) { check_ = std::move(check); }
  void setSecret(bool secret);
  // Runs the check and shows its message (or hides the old one); true when there is none.
  bool validate();
  void showMessage(const std::optional<QString> &message);
  std::optional<QString> message() const;

 private:
  QLineEdit *input_;
  QLabel *message_;
  Check check_;
};

}  // namespace ovra
