#pragma once
// The confirm and rename dialogs of the resource screens. Closing a dialog any other way than with its
// confirm button counts as not confirmed.

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace ovra {

struct ConfirmTexts {
  QString title;
  QString text;
  QString confirm;
  bool destructive = false;
};

QCoro::Task<bool> askConfirm(QWidget *parent, ConfirmTexts texts);
// The entered name (as typed), or none when cancelled.
QCoro::Task<std::optional<QString>> askRename(QWidget *parent, QString current);

}  // namespace ovra
