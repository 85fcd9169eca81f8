#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace ovra {

class AppBar;
class CircularSpinner;

// The app bar of an account page: a back control, then the title.
AppBar *makeAccountPageBar(const QString &title, std::function<void()> onBack, QWidget *parent);

// The filled button of an account form: while busy it is disabled and shows a small progress ring
// instead of its label.
class BusyButton : public QPushButton {
  Q_OBJECT
 public:
  BusyButton(const QString &label, QWidget *parent = nullptr);
  void setLabel(const QString &label);
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  QString label_;
  CircularSpinner *spinner_;
  bool busy_ = false;
};

// The info text (primary colour) and the error text (error colour) under an account form. Texts may come
// from the service, so both are plain text.
class FormNotice : public QWidget {
  Q_OBJECT
 public:
  FormNotice(const QString &idPrefix, QWidget *parent = nullptr);
  void setInfo(const std::optional<QString> &text);
  void setError(const std::optional<QString> &text);
  std::optional<QString> info() const;
  std::optional<QString> error() const;

 private:
  QLabel *info_;
  QLabel *error_;
};

}  // namespace ovra
