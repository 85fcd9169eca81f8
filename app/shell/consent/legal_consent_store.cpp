/*
 * Keeps the consent as two text settings, the accepted version and the time of acceptance, and
 * judges it by the version alone. ensureForBootstrap builds on the other methods: it checks for
 * the current version, then looks for an older one, and calls accept() only when a login session
 * backs the upgrade.
 */
#include "app/shell/consent/legal_consent_store.h"

#include <QDateTime>

namespace ovra {

LegalConsentStore::LegalConsentStore(std::shared_ptr<SettingsRepository> settings, const Clock &clock)
    : settings_(std::move(settings)), clock_(clock) {}

QCoro::Task<bool> LegalConsentStore::isAccepted() {
  auto settings = settings_;
  const auto all = co_await settings->readAll();
  if (!all.isSuccess()) {
    log_.warning(QStringLiteral("read legal consent failed"), {}, all.error());
    co_return false;
  }
  // A missing key gives an empty text here, which differs from the current version and so counts
  // as not accepted.
  co_return all.value().value(kVersionKey) == kCurrentVersion;
}

QCoro::Task<std::optional<QString>> LegalConsentStore::storedVersion() {
  auto settings = settings_;
  const auto all = co_await settings->readAll();
  if (!all.isSuccess()) {
    log_.warning(QStringLiteral("read legal consent version failed"), {}, all.error());
    co_return std::nullopt;
  }
  const auto found = all.value().find(kVersionKey);
  // An empty optional stands for a missing key as well as a failed read; ensureForBootstrap treats
  // the two alike.
  if (found == all.value().end()) co_return std::nullopt;
  co_return QString(found.value());
}

QCoro::Task<void> LegalConsentStore::write(QString key, QString value) {
  auto settings = settings_;
  const auto written = co_await settings->write(key, value);
  if (!written.isSuccess()) log_.warning(QStringLiteral("write legal consent failed"), {{"key", key}}, written.error());
}

QCoro::Task<void> LegalConsentStore::accept() {
  co_await write(kVersionKey, kCurrentVersion);
  // Local time with its offset, so the text names one instant wherever it is read.
  const QDateTime now = clock_.nowLocal();
  // Qt prints plain local time without an offset, so it is converted first: 09:30 at UTC+8 is
  // written as 09:30:00.000+08:00 after the date.
  co_await write(kAcceptedAtKey, now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs));
  log_.info(QStringLiteral("legal consent accepted"), {{"version", kCurrentVersion}});
}

QCoro::Task<bool> LegalConsentStore::ensureForBootstrap(SessionTest hasSession) {
  const bool accepted = co_await isAccepted();
  if (accepted) co_return true;
  const std::optional<QString> stored = co_await storedVersion();
  // Without an earlier version there is nothing to upgrade, so the session test is not run.
  if (!stored || stored->isEmpty()) co_return false;
  bool session = false;
  try {
    session = co_await hasSession();
  } catch (...) {
    session = false;  // a session that cannot be read is not one to upgrade for
  }
  if (!session) co_return false;
  co_await accept();
  log_.info(QStringLiteral("legal consent upgraded for existing session"),
            {{"from", *stored}, {"to", kCurrentVersion}});
  co_return true;
}

}  // namespace ovra
