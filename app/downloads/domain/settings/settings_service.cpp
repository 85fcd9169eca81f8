/*
 * Keeps the user's stored map and recomputes the settings from it and the configuration whenever
 * either changes. restore() loads the map and attaches a watch on the repository, update() writes
 * changed keys and then adopts them, and both lead to recompute(), which announces a value only if
 * it differs from the last one announced. The coroutines hold a QPointer to the service and check
 * it after each await, before touching members.
 */
#include "app/downloads/domain/settings/settings_service.h"

#include "app/core/app_error.h"

#include <QPointer>

namespace ovra {

namespace {
const QString kLegacyWifiOnlyKey = QStringLiteral("subtitle.mt.wifiOnly");
}  // namespace

SettingsService::SettingsService(std::shared_ptr<SettingsRepository> repository, ConfigReader config, QObject *parent)
    : QObject(parent), repository_(std::move(repository)), config_(std::move(config)) {
  // Computed from an empty stored map so current() is usable before restore(); if that fails, the
  // struct's defaults remain. Nothing is recorded as published, so the first successful
  // recompute() announces its value even when it is unchanged.
  try {
    current_ = UserSettings::compute(config_(), stored_);
  } catch (...) {
    logger_.warning(QStringLiteral("settings recompute failed"), {}, std::current_exception());
  }
}

SettingsService::~SettingsService() = default;

void SettingsService::recompute() {
  UserSettings next;
  try {
    next = UserSettings::compute(config_(), stored_);
  } catch (...) {
    // A configuration the settings cannot use must not end the settings: the last good value stays.
    logger_.warning(QStringLiteral("settings recompute failed"), {}, std::current_exception());
    return;
  }
  current_ = next;
  // After dispose() current_ still follows, but no signal goes out.
  if (closed_ || (lastPublished_ && *lastPublished_ == next)) return;
  lastPublished_ = next;
  emit changed(next);
}

QCoro::Task<void> SettingsService::restore() {
  QPointer<SettingsService> self(this);
  const Result<db::SettingsMap> read = co_await repository_->readAll();
  if (!self) co_return;
  if (read.isFailure()) {
    logger_.warning(QStringLiteral("read local settings failed"), {}, read.error());
  } else {
    StoredSettings map = read.value();
    if (map.contains(kLegacyWifiOnlyKey)) {
      // Dropped from the local copy first, so the key is ignored even when deleting it from the
      // repository fails, which is only logged.
      map.remove(kLegacyWifiOnlyKey);
      const Result<void> removed = co_await repository_->remove(kLegacyWifiOnlyKey);
      if (!self) co_return;
      if (removed.isFailure()) {
        logger_.warning(QStringLiteral("remove legacy subtitle wifi setting failed"), {}, removed.error());
      }
    }
    stored_ = map;
    recompute();
  }
  // A repeated restore() reads again but does not connect twice. The watch is attached even after
  // a failed read, so later local changes still arrive.
  if (!watch_) {
    auto *watch = repository_->watchAll(this);
    watch_ = watch;
    connect(watch, &db::QueryWatch::changed, this, [this, watch] {
      StoredSettings map = watch->current();
      // The repository may still hold the obsolete key if its removal failed, so each report is
      // stripped again.
      map.remove(kLegacyWifiOnlyKey);
      stored_ = map;
      recompute();
    });
  }
  logger_.info(QStringLiteral("settings ready"), {{"maxConcurrentTasks", current_.maxConcurrentTasks},
                                                  {"autoResume", current_.autoResume},
                                                  {"pauseOnMetered", current_.pauseOnMetered},
                                                  {"pauseOnLowBattery", current_.pauseOnLowBattery}});
}

QCoro::Task<Result<void>> SettingsService::update(UserSettings::Update update) {
  QPointer<SettingsService> self(this);
  const UserSettings next = current_.copyWith(update);
  const auto entries = next.toMap();
  for (const auto &[key, value] : entries) {
    // value() gives an empty string for a missing key, so contains() tells the two apart. Missing
    // keys are written too: with nothing stored, changing one switch saves all seven values, and
    // those then take precedence over the configuration.
    if (stored_.value(key) == value && stored_.contains(key)) continue;
    const Result<void> written = co_await repository_->write(key, value);
    if (!self) co_return written;
    if (written.isFailure()) co_return written;
  }
  // Adopted only once every write has succeeded. A later watch report with the same values
  // recomputes to an equal result and stays silent.
  for (const auto &[key, value] : entries) stored_.insert(key, value);
  recompute();
  co_return Result<void>(Success());
}

void SettingsService::dispose() {
  // Set first so that no later recompute() emits; deleting the watch also removes its connection.
  closed_ = true;
  delete watch_;
  watch_ = nullptr;
}

}  // namespace ovra
