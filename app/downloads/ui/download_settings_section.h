#pragma once
// The download part of the settings page: how many files download at once (with the concurrency that
// actually runs), continuing unfinished tasks, and the clipboard and subtitle switches. Device switches
// show only where the platform has device features.

#include "app/downloads/domain/settings/user_settings.h"
#include "app/shell/notice/app_toast.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace ovra {

class AppSwitch;

// What the plus button does: store a new value, or explain why not (and offer the exchange).
struct ConcurrencyIncrease {
  std::optional<int> store;
  std::optional<QString> toast;
  bool offersExchange = false;
};
// entitled: the entitled concurrency when the entitlements are loaded; 0 or less means no cap.
ConcurrencyIncrease increaseConcurrencySetting(const UserSettings &settings, std::optional<int> entitled, int hardCap);

struct DownloadSettingsEnv {
  bool mobileDeviceFeatures = false;
  int hardCap = 8;
  std::function<void(const UserSettings::Update &update)> update;  // shows its own failure toast
  std::function<void(const QString &text, AppNoticeKind kind, std::optional<QString> action,
                     std::function<void()> onAction)>
      toast;
  std::function<void(const QString &location)> openRoute;
};

class DownloadSettingsSection : public QWidget {
  Q_OBJECT

 public:
  DownloadSettingsSection(DownloadSettingsEnv env, QWidget *parent = nullptr);

  void setSettings(const UserSettings &settings);
  void setEntitledConcurrency(std::optional<int> entitled);
  void increase();
  void decrease();

 private:
  void refresh();
  QWidget *switchRow(const QString &title, bool UserSettings::*field,
                     std::optional<bool> UserSettings::Update::*updateField, QWidget *parent);

  DownloadSettingsEnv env_;
  UserSettings settings_;
  std::optional<int> entitled_;
  QLabel *value_ = nullptr;
  QLabel *effective_ = nullptr;
  QPushButton *minus_ = nullptr;
  QPushButton *plus_ = nullptr;
  std::vector<std::pair<AppSwitch *, bool UserSettings::*>> switches_;
};

}  // namespace ovra
