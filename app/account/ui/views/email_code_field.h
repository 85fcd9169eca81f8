#pragma once

#include "app/account/domain/auth/account_snapshot.h"
#include "app/account/ui/views/account_input_field.h"
#include "app/core/clock.h"
#include "app/core/result.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace ovra {

// The input of the code the service mails, with the button that asks for it. After a code was sent the
// button counts down the seconds the service named before another can be asked for. Every outcome
// reaches the embedding page through its message callback.
class EmailCodeField : public QWidget {
  Q_OBJECT
 public:
  using MessageCallback = std::function<void(const QString &text, bool isError)>;
  using PreCheck = std::function<std::optional<QString>()>;
  using Requester = std::function<QCoro::Task<Result<EmailCodeRequest>>(QString email, QString purpose)>;
  static constexpr int kDefaultResendSeconds = 60;

  // The e-mail input belongs to the page and must outlive the field. purpose: "register" or "reset".
  EmailCodeField(QLineEdit *emailInput, QString purpose, MessageCallback onMessage, PreCheck preCheck,
                 Requester requester, TimerSource &timers, QWidget *parent = nullptr);

  AccountInputField *codeField() const { return code_; }
  QString code() const { return code_->text(); }
  QPushButton *sendButton() const { return button_; }
  void setFieldEnabled(bool enabled);

  // "获取验证码", "发送中…" or "<n> 秒后重发".
  QString buttonLabel() const;
  // The send button's action.
  void send();
  void startCountdown(int seconds);
  int secondsLeft() const { return secondsLeft_; }
  bool isSending() const { return sending_; }

  static std::optional<QString> validateCode(const QString &text);

 private:
  static QCoro::Task<void> runSend(QPointer<EmailCodeField> self, Requester requester, QString email, QString purpose);
  void finishSend(const Result<EmailCodeRequest> &result);
  void tick();
  void refreshButton();

  QPointer<QLineEdit> email_;
  QString purpose_;
  MessageCallback onMessage_;
  PreCheck preCheck_;
  Requester requester_;
  TimerSource &timers_;
  AccountInputField *code_;
  QPushButton *button_;
  bool enabled_ = true;
  bool sending_ = false;
  int secondsLeft_ = 0;
  std::unique_ptr<Timer> countdown_;
};

}  // namespace ovra
