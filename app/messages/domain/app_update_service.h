#pragma once

#include "app/core/app_logger.h"
#include "app/messages/domain/app_update_info.h"
#include "app/messages/domain/app_update_progress.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class AppUpdateDownloader;
class AppUpdateInstaller;
class Clock;
class ConfigService;
class SettingsRepository;

// Turns the announced build and the installed one into a decision, remembers when it prompted, answers
// the manual check, and runs an update: download, verification and hand-off to the installer, each step
// announced by progressChanged.
//
// A package is handed on only after it passed verification of its size and SHA-256 digest, and it is
// verified again before every hand-off (retry and the continuation after permission included), so a file
// changed on disk in between is never installed.
class AppUpdateService : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    ConfigService *config = nullptr;
    std::shared_ptr<AppUpdateDownloader> downloader;
    std::shared_ptr<AppUpdateInstaller> installer;
    SettingsRepository *settings = nullptr;
    // The folder for downloaded packages (storage root/updates); may throw.
    std::function<QString()> updatesFolder;
    bool inAppUpdateSupported = false;
    const Clock *clock = nullptr;
    // The installed version; may throw (then build 0 is used).
    std::function<AppVersionInfo()> readVersion;
  };

  explicit AppUpdateService(Parts parts, QObject *parent = nullptr);
  ~AppUpdateService() override;

  bool inAppUpdateSupported() const { return parts_.inAppUpdateSupported; }
  AppUpdateInfo currentInfo() const;
  QCoro::Task<AppVersionInfo> installedVersion();
  QCoro::Task<AppUpdateDecision> decide();
  QCoro::Task<bool> shouldPrompt(AppUpdateDecision decision);
  QCoro::Task<void> rememberPrompt(AppUpdateDecision decision);
  QCoro::Task<AppUpdateCheckResult> checkManually();

  const AppUpdateProgress &progress() const { return progress_; }
  QCoro::Task<void> runUpdate();
  void cancelDownload();
  QCoro::Task<void> retry();
  QCoro::Task<void> retryInstallIfPermitted();
  // Throws InstallError from the installer.
  QCoro::Task<void> installDownloaded();
  void resetProgressIfIdle();
  std::optional<QString> verifyPackage(const QString &path, const AppUpdateInfo &info) const;
  std::shared_ptr<AppUpdateInstaller> installer() const { return parts_.installer; }

  // The container is going: a running download is cancelled and no progress is announced any more.
  void dispose();

 Q_SIGNALS:
  void progressChanged(const ovra::AppUpdateProgress &progress);

 private:
  struct DownloadedPackage {
    QString path;
    AppUpdateInfo info;  // what it was verified against
  };

  void setProgress(AppUpdateProgress progress);
  void failWith(const std::exception_ptr &error);
  QCoro::Task<void> installGuarded();

  Parts parts_;
  AppLogger log_{QStringLiteral("app_update.service")};
  AppUpdateProgress progress_;
  std::shared_ptr<DownloadCancelHandle> cancelHandle_;
  std::optional<DownloadedPackage> downloaded_;
  std::optional<AppVersionInfo> installed_;
  bool closed_ = false;
};

}  // namespace ovra
