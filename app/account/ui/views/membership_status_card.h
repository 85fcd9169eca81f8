#pragma once

#include "app/account/domain/auth/user.h"
#include "app/account/ui/views/rights_looks.h"
#include "app/core/container/async_value.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace ovra {

class ClampedLabel;
class ServiceContainer;
class UserAvatar;

// The membership pass at the top of the membership page: the account, the tier with the days left, and
// total capacity, concurrent downloads and acceleration cards. A failed sync adds a retry line.
class MembershipStatusCard : public QWidget {
  Q_OBJECT
 public:
  explicit MembershipStatusCard(ServiceContainer &container, QWidget *parent = nullptr);
  static MembershipStatusCard *detached(QWidget *parent = nullptr);

  void show(const AsyncValue<Entitlements> &state, const std::optional<User> &user, const QDateTime &now);
  const PassCardLook &look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  MembershipStatusCard(ServiceContainer *container, QWidget *parent);
  void refresh();

  QPointer<ServiceContainer> container_;
  AsyncValue<Entitlements> entitlements_;
  std::optional<User> user_;
  PassCardLook look_;
  UserAvatar *avatar_;
  ClampedLabel *name_;
  ClampedLabel *detail_;
  QLabel *bigValue_;
  QLabel *bigLabel_;
  QLabel *figures_[3];
  QWidget *retryLine_;
};

}  // namespace ovra
