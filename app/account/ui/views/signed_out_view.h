#pragma once

#include <QWidget>

namespace ovra {

// What an account-dependent page shows while nobody is signed in: an invitation to sign in whose button
// opens the login page.
class SignedOutView : public QWidget {
  Q_OBJECT
 public:
  explicit SignedOutView(QWidget *parent = nullptr);
};

// The same as a whole page under an app bar with the given title ("我的", "云盘", "传输" …). The leading
// control is the home shell's menu button unless another is given.
class SignedOutPage : public QWidget {
  Q_OBJECT
 public:
  explicit SignedOutPage(const QString &title, QWidget *leading = nullptr, QWidget *parent = nullptr);
};

}  // namespace ovra
