/*
 * Decides whether the announced build is offered and carries an update from download to installer
 * hand-off. runUpdate downloads, verifies and calls installDownloaded, which verifies again and
 * asks the installer; retry goes back to the install step while the package file is still there.
 * progress_ is the shared state: its busy phases keep a second run out, and setProgress is where
 * it is changed and announced. The service may be destroyed while a run is suspended at co_await,
 * so the run and install methods hold a QPointer and check it before using members again.
 */
#include "app/messages/domain/app_update_service.h"

#include "app/core/app_error.h"
#include "app/core/clock.h"
#include "app/core/config/config_service.h"
#include "app/core/format.h"
#include "app/data/settings_repository.h"
#include "app/messages/domain/app_update_downloader.h"
#include "app/messages/domain/app_update_installer.h"
#include "app/messages/domain/package_verifier.h"

#include <QDir>
#include <QFile>
#include <QPointer>

namespace ovra {

namespace {

// This key and the next form one record: rememberPrompt writes both and shouldPrompt compares
// both.
const QString kPromptedBuildKey = QStringLiteral("app.update.promptedBuild");
const QString kPromptedDayKey = QStringLiteral("app.update.promptedDay");

QString unsupportedRunText() { return QStringLiteral("当前平台暂不支持应用内更新，请从官网下载最新安装包。"); }

// Stricter than toInt alone, which also takes signs and surrounding spaces: "120" gives 120, while
// "+120", an empty text and a number too large for int give nothing.
std::optional<int> decimalInt(const QString &text) {
  if (text.isEmpty()) return std::nullopt;
  for (QChar c : text) {
    if (c.unicode() < '0' || c.unicode() > '9') return std::nullopt;
  }
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

AppUpdateService::AppUpdateService(Parts parts, QObject *parent) : QObject(parent), parts_(std::move(parts)) {}

AppUpdateService::~AppUpdateService() { dispose(); }

// Also run by the destructor; a second call finds the handle already cancelled and changes
// nothing.
void AppUpdateService::dispose() {
  if (cancelHandle_) cancelHandle_->cancel();
  closed_ = true;
}

AppUpdateInfo AppUpdateService::currentInfo() const { return AppUpdateInfo::fromConfig(parts_.config->current()); }

QCoro::Task<AppVersionInfo> AppUpdateService::installedVersion() {
  // The first reading is kept for the life of the service, a failed one included, so readVersion
  // is not called again.
  if (!installed_) {
    AppVersionInfo version;
    try {
      version = parts_.readVersion();
    } catch (...) {
      log_.warning(QStringLiteral("read app version failed"), {}, std::current_exception());
      version = AppVersionInfo{};
    }
    installed_ = version;
  }
  co_return AppVersionInfo(*installed_);
}

QCoro::Task<AppUpdateDecision> AppUpdateService::decide() {
  const AppVersionInfo installed = co_await installedVersion();
  // The announcement is still passed along with the disabled status, so the caller can show it.
  if (!parts_.inAppUpdateSupported)
    co_return AppUpdateDecision{AppUpdateStatus::disabled, installed, currentInfo(),
                                QStringLiteral("当前平台请从官网下载最新安装包")};
  AppUpdateDecision decision = decideAppUpdate(installed, currentInfo());
  log_.info(QStringLiteral("update decision"), {{"status", statusName(decision.status)},
                                                {"currentBuild", installed.buildNumber},
                                                {"latestBuild", decision.info.latestBuild},
                                                {"minSupportedBuild", decision.info.minSupportedBuild}});
  co_return decision;
}

QCoro::Task<bool> AppUpdateService::shouldPrompt(AppUpdateDecision decision) {
  if (!parts_.inAppUpdateSupported) co_return false;
  // A forced update prompts every time, whatever was remembered, and needs no settings read.
  if (decision.status == AppUpdateStatus::forced) co_return true;
  if (decision.status != AppUpdateStatus::optional) co_return false;
  const Result<db::SettingsMap> stored = co_await parts_.settings->readAll();
  db::SettingsMap settings;
  // A failed read leaves the map empty, so no remembered build is found and the prompt is shown.
  if (stored.isSuccess()) settings = stored.value();
  const std::optional<int> build = decimalInt(settings.value(kPromptedBuildKey));
  const QString day = settings.value(kPromptedDayKey);
  const QString today = Format::date(parts_.clock->nowLocal());
  // An optional build is prompted once per local day. With build 120 and today stored, 120 stays
  // quiet; build 121, or 120 on the next day, prompts again.
  co_return !(build && *build == decision.info.latestBuild && day == today);
}

QCoro::Task<void> AppUpdateService::rememberPrompt(AppUpdateDecision decision) {
  const Result<void> build =
      co_await parts_.settings->write(kPromptedBuildKey, QString::number(decision.info.latestBuild));
  // A failed write is logged and the second one still runs; the likely cost is one more prompt.
  if (build.isFailure()) log_.warning(QStringLiteral("write update prompt state failed"), {}, build.error());
  const Result<void> day = co_await parts_.settings->write(kPromptedDayKey, Format::date(parts_.clock->nowLocal()));
  if (day.isFailure()) log_.warning(QStringLiteral("write update prompt state failed"), {}, day.error());
}

QCoro::Task<AppUpdateCheckResult> AppUpdateService::checkManually() {
  AppUpdateCheckResult result;
  if (!parts_.inAppUpdateSupported) {
    result.status = AppUpdateCheckStatus::unsupported;
    result.message = unsupportedRunText();
    co_return result;
  }
  // Must come before decide, which reads the configuration's current value. A failed refresh ends
  // the check, so an old announcement is not reported as up to date.
  const Result<RemoteConfig> refreshed = co_await parts_.config->refresh();
  if (refreshed.isFailure()) {
    log_.info(QStringLiteral("manual update check failed: config refresh unavailable"));
    result.status = AppUpdateCheckStatus::failed;
    result.message = QStringLiteral("检查更新失败：网络不可用，请稍后重试");
    co_return result;
  }
  const AppUpdateDecision decision = co_await decide();
  if (decision.status == AppUpdateStatus::optional || decision.status == AppUpdateStatus::forced) {
    result.status = AppUpdateCheckStatus::hasUpdate;
    co_return result;
  }
  result.status = AppUpdateCheckStatus::upToDate;
  result.message = decision.message ? QStringLiteral("已是最新版本（") + *decision.message + QStringLiteral("）")
                                    : QStringLiteral("已是最新版本");
  co_return result;
}

void AppUpdateService::setProgress(AppUpdateProgress progress) {
  progress_ = std::move(progress);
  // progress_ is updated even after dispose, so isBusy stays right for a run that is winding down;
  // only the signal is held back.
  if (!closed_) Q_EMIT progressChanged(progress_);
}

void AppUpdateService::resetProgressIfIdle() {
  // Clearing a busy phase would let a second run start beside the first.
  if (!progress_.isBusy()) setProgress(AppUpdateProgress{});
}

void AppUpdateService::cancelDownload() {
  // Leaves the phase alone: runUpdate announces canceled once the transfer has ended. Without a
  // run there is no handle and nothing happens.
  if (cancelHandle_) cancelHandle_->cancel();
}

std::optional<QString> AppUpdateService::verifyPackage(const QString &path, const AppUpdateInfo &info) const {
  return verifyPackageFile(path, info);
}

void AppUpdateService::failWith(const std::exception_ptr &error) {
  QString message = QStringLiteral("更新失败，请重试");
  try {
    // Rethrown to sort it by type. Only download and install errors carry text for the user;
    // others, such as StorageError, keep the general message and go to the log.
    std::rethrow_exception(error);
  } catch (const UpdateDownloadError &e) {
    message = e.message();
  } catch (const InstallError &e) {
    message = e.message();
  } catch (...) {
  }
  log_.warning(QStringLiteral("update failed"), {}, error);
  setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, message});
}

QCoro::Task<void> AppUpdateService::runUpdate() {
  // Turns null when the service is destroyed during a suspension; this coroutine's frame can
  // outlive the object.
  QPointer<AppUpdateService> self(this);
  if (!parts_.inAppUpdateSupported) {
    setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, unsupportedRunText()});
    co_return;
  }
  const AppUpdateInfo info = currentInfo();
  // Nothing suspends between this check and the downloading phase set below, so two calls on the
  // same thread cannot both pass.
  if (progress_.isBusy()) co_return;
  if (!info.hasDownloadAddress()) {
    setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, QStringLiteral("后台还没有配置安装包下载地址")});
    co_return;
  }
  // Shared by the member, the downloader and the progress callback, so it stays valid when the
  // service goes.
  auto handle = std::make_shared<DownloadCancelHandle>();
  cancelHandle_ = handle;
  // The earlier package is forgotten before its file may be deleted, so a later retry downloads
  // again instead of installing it.
  downloaded_.reset();
  // Held by this run: the downloader outlives the service if the container goes mid-transfer.
  std::shared_ptr<AppUpdateDownloader> downloader = parts_.downloader;

  std::exception_ptr failure;
  bool ended = false;  // stopped on its own (canceled or not verified)
  try {
    const QString folder = parts_.updatesFolder();
    if (!QDir().mkpath(folder)) throw StorageError(QStringLiteral("无法创建安装包目录"), {{"path", folder}});
    const QString target = QDir(folder).filePath(packageFileName(info));
    // The name depends on the build alone, so a repeated run meets its own old file; one that
    // cannot be removed ends the run.
    if (QFile::exists(target) && !QFile::remove(target))
      throw StorageError(QStringLiteral("无法删除旧的安装包"), {{"path", target}});
    setProgress(AppUpdateProgress{AppUpdatePhase::downloading, 0, info.apkSize, std::nullopt});
    const qint64 announced = info.apkSize;
    auto onProgress = [self, handle, announced](qint64 received, qint64 total) {
      // A report arriving after the cancel would otherwise put the phase back to downloading.
      if (!self || handle->isCanceled()) return;
      // The announced size stands in for an unknown total: received 10, total 0 and announced 100
      // are shown as 10 of 100.
      self->setProgress(
          AppUpdateProgress{AppUpdatePhase::downloading, received, total < 1 ? announced : total, std::nullopt});
    };
    QCoro::Task<void> transfer = downloader->download(handle, onProgress, target, info.downloadUrl.trimmed());
    co_await std::move(transfer);
    if (!self) co_return;
    // A cancelled transfer may also return normally instead of throwing, so the handle is asked
    // too and the file removed.
    if (handle->isCanceled()) {
      QFile::remove(target);
      setProgress(AppUpdateProgress{AppUpdatePhase::canceled, 0, 0, std::nullopt});
      ended = true;
    } else {
      setProgress(AppUpdateProgress{AppUpdatePhase::verifying, info.apkSize, info.apkSize, std::nullopt});
      if (const std::optional<QString> problem = verifyPackage(target, info)) {
        // A package that failed its checks is not kept: nothing may install it later by mistake.
        QFile::remove(target);
        setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, problem});
        ended = true;
      } else {
        // Keeps the announcement the file was checked against; a configuration refreshed later
        // does not change what a retry verifies.
        downloaded_ = DownloadedPackage{target, info};
      }
    }
    if (!ended) {
      QCoro::Task<void> install = installDownloaded();
      co_await std::move(install);
    }
  } catch (const UpdateDownloadCanceled &) {
    // A cancel is a normal end: it is neither logged nor shown as failed.
    if (self) setProgress(AppUpdateProgress{AppUpdatePhase::canceled, 0, 0, std::nullopt});
  } catch (...) {
    // Only stored here, so that the check on self below covers this path before failWith uses
    // members.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) failWith(failure);
  // A listener of progressChanged may have started another run by now; its handle must stay
  // cancellable.
  if (cancelHandle_ == handle) cancelHandle_.reset();
}

QCoro::Task<void> AppUpdateService::installDownloaded() {
  QPointer<AppUpdateService> self(this);
  if (!downloaded_ || !QFile::exists(downloaded_->path)) {
    setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, QStringLiteral("安装包不存在，请重新下载")});
    co_return;
  }
  // A copy, because downloaded_ is reset below while the path is still needed, and may change
  // during the await.
  const DownloadedPackage package = *downloaded_;
  if (const std::optional<QString> problem = verifyPackage(package.path, package.info)) {
    // Forgotten and deleted together, so retry starts a new download.
    downloaded_.reset();
    QFile::remove(package.path);
    setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, problem});
    co_return;
  }
  setProgress(AppUpdateProgress{AppUpdatePhase::installing, 0, 0, std::nullopt});
  // Keeps the installer alive through the call even if the service is destroyed.
  std::shared_ptr<AppUpdateInstaller> installer = parts_.installer;
  QCoro::Task<InstallResult> call = installer->installPackage(package.path);
  const InstallResult result = co_await std::move(call);
  if (!self) co_return;
  // downloaded_ is kept, so the install can continue after permission is granted without another
  // download.
  if (result.needsPermission) {
    setProgress(AppUpdateProgress{AppUpdatePhase::needsPermission, 0, 0,
                                  result.message.value_or(QStringLiteral("需要先允许安装未知来源的应用"))});
  } else if (result.started) {
    setProgress(AppUpdateProgress{AppUpdatePhase::launched, 0, 0, std::nullopt});
  } else {
    setProgress(AppUpdateProgress{AppUpdatePhase::failed, 0, 0, QStringLiteral("没有调起系统安装器，请重试")});
  }
}

// Turns a thrown error into the failed phase for the retry paths. runUpdate calls
// installDownloaded directly, as it has its own catch.
QCoro::Task<void> AppUpdateService::installGuarded() {
  QPointer<AppUpdateService> self(this);
  std::exception_ptr failure;
  try {
    QCoro::Task<void> install = installDownloaded();
    co_await std::move(install);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) failWith(failure);
}

QCoro::Task<void> AppUpdateService::retry() {
  if (progress_.isBusy()) co_return;
  // With the file still on disk only the install is repeated; otherwise the whole run starts over.
  if (downloaded_ && QFile::exists(downloaded_->path)) {
    QCoro::Task<void> install = installGuarded();
    co_await std::move(install);
    co_return;
  }
  QCoro::Task<void> run = runUpdate();
  co_await std::move(run);
}

QCoro::Task<void> AppUpdateService::retryInstallIfPermitted() {
  QPointer<AppUpdateService> self(this);
  if (progress_.phase != AppUpdatePhase::needsPermission) co_return;
  std::shared_ptr<AppUpdateInstaller> installer = parts_.installer;
  QCoro::Task<bool> query = installer->canInstallPackages();
  const bool allowed = co_await std::move(query);
  // The phase is checked again because another install or a reset may have happened while the
  // query was pending.
  if (!self || !allowed || progress_.phase != AppUpdatePhase::needsPermission) co_return;
  QCoro::Task<void> install = installGuarded();
  co_await std::move(install);
}

}  // namespace ovra
