#pragma once
// Combines the remote configuration with the local settings into UserSettings and republishes it when
// either changes.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/settings/user_settings.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ovra {

class SettingsService : public QObject {
  Q_OBJECT
 public:
  using ConfigReader = std::function<RemoteConfig()>;

  SettingsService(std::shared_ptr<SettingsRepository> repository, ConfigReader config, QObject *parent = nullptr);
  ~SettingsService() override;

  const UserSettings &current() const { return current_; }

  // Reads the local settings once, drops the obsolete key and starts following the local settings.
  QCoro::Task<void> restore();
  // Writes the changed local keys one after another; the first failed write is returned at once.
  QCoro::Task<Result<void>> update(UserSettings::Update update);
  // Recomputes from the current configuration and stored map; publishes a changed value.
  void recompute();
  // The configuration changed (connected to the configuration service's announcements).
  void onConfigChanged() { recompute(); }
  void dispose();

 signals:
  void changed(const ovra::UserSettings &settings);

 private:
  std::shared_ptr<SettingsRepository> repository_;
  ConfigReader config_;
  StoredSettings stored_;
  UserSettings current_;
  std::optional<UserSettings> lastPublished_;
  QObject *watch_ = nullptr;
  bool closed_ = false;
  AppLogger logger_{QStringLiteral("settings.service")};
};

}  // namespace ovra
