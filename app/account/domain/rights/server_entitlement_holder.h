#pragma once
// The last rights statement of the service, held in memory for the container's life, with the one wait for
// the first statement after start-up.

#include "app/account/domain/rights/server_entitlement.h"
#include "app/core/app_logger.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

// A one-shot signal: completes at most once; callbacks added after completion run at once.
class EntitlementLoadWaiter {
 public:
  bool isCompleted() const { return completed_; }
  void onCompleted(std::function<void()> callback);
  void complete();

 private:
  bool completed_ = false;
  std::vector<std::function<void()>> callbacks_;
};

class ServerEntitlementHolder : public QObject {
  Q_OBJECT

 public:
  // The signed-in user's id at the moment of asking; none when nobody is signed in.
  using UserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

  explicit ServerEntitlementHolder(UserIdReader currentUserId, QObject *parent = nullptr);

  const std::optional<ServerEntitlement> &value() const { return value_; }
  bool holdsStatement() const { return value_.has_value(); }
  bool gaveUpWaiting() const { return gaveUp_; }

  // Keeps the statement only when the signed-in user is still the one its request was sent for (a late
  // answer must not land in the next user's state); otherwise drops it with a log line and answers false.
  // Keeping it ends the give-up, completes the pending waiter and announces the value.
  QCoro::Task<bool> set(ServerEntitlement statement, std::optional<QString> requestedForUserId);
  // Forgets the statement, drops the pending waiter without completing it, waits again next time and
  // announces none.
  void clear();
  // The shared waiter for the first statement; an already completed one when a statement is held or
  // waiting was given up.
  std::shared_ptr<EntitlementLoadWaiter> whenLoaded();
  // Later waits complete at once until the next set or clear.
  bool giveUpWaiting();

 Q_SIGNALS:
  void changed(const std::optional<ovra::ServerEntitlement> &value);

 private:
  void store(ServerEntitlement statement);

  UserIdReader currentUserId_;
  std::optional<ServerEntitlement> value_;
  std::shared_ptr<EntitlementLoadWaiter> pending_;
  bool gaveUp_ = false;
  // Bumped by clear(): a statement whose user check straddles a reset belongs to the previous user.
  quint64 generation_ = 0;
  AppLogger log_{QStringLiteral("membership.service")};
};

}  // namespace ovra
