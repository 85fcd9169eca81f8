#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/data/settings_repository.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// The user's consent to the user agreement and the privacy policy, kept in the local settings under the
// consent version. Versions are compared as whole texts. Nothing here raises: a failed read counts as no
// consent, a failed write is logged.
class LegalConsentStore {
 public:
  static inline const QString kVersionKey = QStringLiteral("legal.consent.version");
  static inline const QString kAcceptedAtKey = QStringLiteral("legal.consent.acceptedAt");
  static inline const QString kCurrentVersion = QStringLiteral("2026-10-31.3");

  using SessionTest = std::function<QCoro::Task<bool>()>;

  // The repository is shared, so a read still running when the container goes keeps it alive.
  explicit LegalConsentStore(std::shared_ptr<SettingsRepository> settings, const Clock &clock = Clock::system());

  QCoro::Task<bool> isAccepted();
  QCoro::Task<std::optional<QString>> storedVersion();
  // Records the current version and the local time of acceptance; each key is written even when the
  // other failed.
  QCoro::Task<void> accept();
  QCoro::Task<void> write(QString key, QString value);
  // True when the current version is stored. An older non-empty version is upgraded silently while a
  // login session exists (that user already agreed once); otherwise consent waits for the login form.
  QCoro::Task<bool> ensureForBootstrap(SessionTest hasSession);

 private:
  std::shared_ptr<SettingsRepository> settings_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("legal.consent")};
};

}  // namespace ovra
