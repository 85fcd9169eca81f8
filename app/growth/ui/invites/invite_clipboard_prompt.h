#pragma once
// The question asked before a code found on the clipboard is bound: the user did not open that link
// themselves, so nothing is bound without their word.

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

namespace ovra {

enum class Brightness;

// "发现邀请码": "是否绑定邀请码 <code>？" with "取消" and "绑定".
class InviteCodePromptDialog : public QDialog {
  Q_OBJECT
 public:
  InviteCodePromptDialog(const QString &code, Brightness brightness, QWidget *parent = nullptr);
};

// True when the user chose "绑定". Without a context (the window went) the answer is no.
QCoro::Task<bool> askBindInviteCode(QPointer<QWidget> context, QString code);

}  // namespace ovra
