#pragma once
// The links the operating system hands to the app: the one it was started with and those handed to the
// running app. No host of ours delivers any yet, so this source never emits and has no initial link;
// the invite flow works without it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace ovra {

class AppLinkSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The link the app was started with; none here.
  QCoro::Task<std::optional<QUrl>> initialLink();

 signals:
  // A link handed to the running app.
  void linkReceived(const QUrl &link);
  // The source stopped delivering links; the subscription stays.
  void linkStreamFailed(const QString &error);
};

}  // namespace ovra
