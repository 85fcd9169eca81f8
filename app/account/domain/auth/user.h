#pragma once

#include "app/data/tables/users_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

enum class UserStatus { active, disabled, deleted };
// "active", "disabled", "deleted".
QString wireTextOf(UserStatus status);
// The exact wire text (case included); none or anything else is active.
UserStatus userStatusFromWire(const std::optional<QString> &text);
// "UserStatus.active"
QString toString(UserStatus status);

// An account as the service states it. Immutable; equal when all ten fields are.
struct User {
  QString id;
  QString nickname;  // empty when the service sent none
  UserStatus status = UserStatus::active;
  QDateTime createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  std::optional<QString> avatarUrl;
  std::optional<QString> phone;
  std::optional<QString> email;
  std::optional<QDateTime> lastActiveAt;
  qint64 baseCapacityBytes = 0;
  std::optional<QString> inviteCode;

  static User fromJson(const nlohmann::json &json);
  nlohmann::ordered_json toJson() const;
  static User fromRow(const db::UserRow &row);
  // Every column but deleted_at; updated_at is `now`.
  db::UsersCompanion toCompanion(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

  // "User(u-1, 小明)"
  QString toString() const;
  bool operator==(const User &other) const;
};

}  // namespace ovra
