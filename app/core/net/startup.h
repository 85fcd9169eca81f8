#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/net/session_store.h"

namespace ovra {

class TimerSource;

// What session start needs of the account subsystem until it lands: caching the account snapshot
// (user, membership, capacity packs) of a login or registration answer in the database.
class AccountSnapshotWriter {
 public:
  virtual ~AccountSnapshotWriter() = default;
  virtual QCoro::Task<> saveAccountSnapshot(nlohmann::json answer) = 0;
};

// Session start and the signed-in follow-ups.
class Startup {
 public:
  using Load = std::function<QCoro::Task<>()>;
  using SessionProbe = std::function<QCoro::Task<bool>()>;

  // A login or registration answer becomes the local session: the tokens (a missing refresh token keeps
  // the stored one), the current user id, then the account snapshot. Gives the user id.
  static QCoro::Task<QString> saveSession(nlohmann::json answer, SessionStore &session,
                                          AccountSnapshotWriter &snapshots);
  // The user's id in a login or registration answer ("user"."id", else "userId"/"user_id").
  static QString userIdOf(const nlohmann::json &answer);

  // With a current user, runs every load at once and waits for all; failures are ignored.
  static QCoro::Task<> refreshUserData(SessionStore &session, std::vector<Load> loads);
  // With a current user, reports the launch; failures are ignored.
  static QCoro::Task<> reportAppLaunch(SessionStore &session, Load report);
  // The session probe's answer; none when the probe itself failed.
  static QCoro::Task<std::optional<bool>> hasSessionSafely(SessionProbe probe);
};

}  // namespace ovra
