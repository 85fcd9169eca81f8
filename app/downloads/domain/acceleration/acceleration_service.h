#pragma once
// Global acceleration: one end time, kept in the local settings so that it survives a restart. While it
// lies in the future the scheduler lifts every per-torrent limit; any write or delete of the stored key
// by any part of the app becomes the new end time.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/config/remote_config.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class ServerEntitlementHolder;
class SettingsRepository;

class AccelerationService : public QObject {
  Q_OBJECT

 public:
  static constexpr const char *kUntilKey = "download.globalAccelerationUntil";

  AccelerationService(std::shared_ptr<SettingsRepository> settings, const Clock *clock = nullptr,
                      QObject *parent = nullptr);
  ~AccelerationService() override;

  // Once at start-up: the stored end time, then every later change of the settings.
  QCoro::Task<void> restoreState();
  bool isActiveAt(const QDateTime &now) const { return until_ && *until_ > now; }
  bool isActiveAt(Instant now) const { return isActiveAt(now.toUtc()); }
  std::optional<QDateTime> until() const { return until_; }
  void setUntil(std::optional<QDateTime> value);
  // Extends a running acceleration from its end, else starts one now.
  QCoro::Task<void> start(std::chrono::minutes duration);
  QCoro::Task<void> stop();
  void dispose();

  // The card count lives in the held rights statement; the chip and the page read it from there.
  using UserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;
  void setEntitlementHolder(std::shared_ptr<ServerEntitlementHolder> holder, UserIdReader currentUserId);
  // The signed-in user now, to be handed to setCardCount with the count the service answers later.
  QCoro::Task<std::optional<QString>> cardOwner() const;
  // Replaces the held statement's card count when one is held and the count differs; a count answered
  // for another user than the one signed in by now is dropped by the holder.
  QCoro::Task<void> setCardCount(int count, std::optional<QString> requestedForUserId);

  // "2026-12-01T08:00:00.000Z".
  static QString untilText(const QDateTime &until);
  // Missing, empty or unparsable text: none.
  static std::optional<QDateTime> parseUntil(const std::optional<QString> &text);

 signals:
  void untilChanged(std::optional<QDateTime> until);

 private:
  std::shared_ptr<SettingsRepository> settings_;
  const Clock *clock_;
  std::shared_ptr<ServerEntitlementHolder> holder_;
  UserIdReader currentUserId_;
  std::optional<QDateTime> until_;
  QPointer<QObject> watch_;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger logger_{QStringLiteral("acceleration.service")};
};

// The service's minutes when at least 1, else "task.accelerate.durationMinutes" (30; within 1..1440).
std::chrono::minutes accelerationDuration(int serviceMinutes, const RemoteConfig &config);
// "mm:ss", or "h:mm:ss" from one hour; a negative time counts as zero.
QString formatAccelerationRemaining(std::chrono::milliseconds remaining);
// "2026-12-01" of a local date.
QString formatClaimDay(const QDateTime &local);

}  // namespace ovra

Q_DECLARE_METATYPE(std::optional<QDateTime>)
