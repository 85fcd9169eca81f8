#pragma once

#include "app/core/app_logger.h"
#include "app/messages/domain/app_update_progress.h"

#include <QString>

#include <QCoroTask>

namespace ovra {

class BinaryMessenger;

// The platform's installer behind the method channel "com.tmlq.ovra/app_update". Where nothing answers
// the channel (this desktop), installing is not supported: install and the settings page raise
// InstallError "当前平台不支持应用内安装" and the permission query answers true.
class AppUpdateInstaller {
 public:
  static constexpr const char *kChannelName = "com.tmlq.ovra/app_update";

  // messenger: the app's side of the messenger; null counts as a channel nobody answers.
  explicit AppUpdateInstaller(BinaryMessenger *messenger) : messenger_(messenger) {}

  QCoro::Task<InstallResult> installPackage(QString path);
  QCoro::Task<bool> canInstallPackages();
  QCoro::Task<void> openInstallPermissionSettings();

 private:
  BinaryMessenger *messenger_;
  AppLogger log_{QStringLiteral("app_update.installer")};
};

}  // namespace ovra
