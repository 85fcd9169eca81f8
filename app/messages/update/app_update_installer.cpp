/*
 * Asks the host platform, over a method channel, to install a downloaded package, to say whether
 * installs are allowed, and to open the permission page. Each public method awaits callInstaller,
 * which turns the channel's callbacks into one InstallerReply, then branches on its kind.
 * Installing and opening the page throw InstallError when the call fails or nobody implements it,
 * while the permission query falls back to true.
 */
#include "app/messages/update/app_update_installer.h"

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <memory>

namespace ovra {

namespace {

// One answer of the channel.
struct InstallerReply {
  // The default matters: a reply built with no arguments means that nobody handled the call.
  enum class Kind { success, error, notImplemented } kind = Kind::notImplemented;
  EncodableValue value;
  QString code;
  QString message;
};

// Wraps one channel call as an awaitable. Failures come back as a reply kind rather than an
// exception, so each caller decides what a failure means for it.
QCoro::Task<InstallerReply> callInstaller(BinaryMessenger *messenger, std::string method, EncodableValue arguments)
{
  // With no messenger the call counts as notImplemented, so canInstallPackages gives true and the
  // other two methods throw.
  if (!messenger)
    co_return InstallerReply{};
  // The reply lands in a shared slot; the promise only says the call is over.
  auto slot = std::make_shared<std::optional<InstallerReply>>();
  // Shared because QPromise cannot be copied, while finish is copied into three callbacks.
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  // The first answer wins and later ones are dropped. The slot is filled before the promise
  // finishes, since finishing lets the waiting coroutine read it.
  const auto finish = [slot, promise](InstallerReply reply) {
    if (slot->has_value())
      return;
    *slot = std::move(reply);
    promise->finish();
  };
  auto result = std::make_unique<MethodResultFunctions>(
      [finish](const EncodableValue &value) { finish(InstallerReply{InstallerReply::Kind::success, value, {}, {}}); },
      [finish](const std::string &code, const std::string &message, const EncodableValue &) {
        finish(InstallerReply{InstallerReply::Kind::error, {}, QString::fromStdString(code),
                              QString::fromStdString(message)});
      },
      [finish] { finish(InstallerReply{}); });
  // The future is taken and the promise started before this call, so an answer that arrives before
  // invokeMethod returns is not lost.
  MethodChannel channel(messenger, AppUpdateInstaller::kChannelName, &StandardMethodCodec::instance());
  channel.invokeMethod(method, std::move(arguments), std::move(result));
  co_await future;
  // An empty slot, where the wait ended without an answer, also reads as notImplemented.
  co_return slot->value_or(InstallerReply{});
}

// A key counts as true only when its value is exactly true.
bool flagOf(const EncodableValue &reply, const char *key)
{
  const auto *map = reply.getIf<EncodableMap>();
  if (!map)
    return false;
  const auto it = map->find(key);
  if (it == map->end())
    return false;
  const bool *flag = it->second.getIf<bool>();
  return flag && *flag;
}

}  // namespace

QCoro::Task<InstallResult> AppUpdateInstaller::installPackage(QString path)
{
  EncodableMap arguments{{"path", EncodableValue(path.toStdString())}};
  const InstallerReply reply = co_await callInstaller(messenger_, "installApk", EncodableValue(std::move(arguments)));
  switch (reply.kind) {
    case InstallerReply::Kind::notImplemented:
      throw InstallError(QStringLiteral("当前平台不支持应用内安装"));
    case InstallerReply::Kind::error:
      log_.warning(QStringLiteral("install apk failed"), {{"code", reply.code}});
      // This one code gets its own text, telling the user to download again. Any other code shows
      // the platform's message, or a general text when that is empty.
      if (reply.code == QStringLiteral("APK_MISSING"))
        throw InstallError(QStringLiteral("安装包不存在，请重新下载"));
      throw InstallError(reply.message.isEmpty() ? QStringLiteral("调起系统安装器失败") : reply.message);
    case InstallerReply::Kind::success:
      break;
  }
  // Checked before "started": a reply of {needsPermission: true, started: true} still gives false,
  // true and the permission text.
  if (flagOf(reply.value, "needsPermission"))
    co_return InstallResult{false, true, QStringLiteral("需要先允许「Orvane」安装未知来源的应用")};
  // A success reply without a true "started" is returned as not started, not thrown.
  co_return InstallResult{flagOf(reply.value, "started"), false, std::nullopt};
}

// Only a successful reply holding the boolean false gives false. An error, a missing
// implementation or a value of another type gives true, so an unclear answer does not block the
// user; installPackage still handles a needsPermission reply.
QCoro::Task<bool> AppUpdateInstaller::canInstallPackages()
{
  const InstallerReply reply = co_await callInstaller(messenger_, "canInstallPackages", EncodableValue());
  switch (reply.kind) {
    case InstallerReply::Kind::notImplemented:
      co_return true;
    case InstallerReply::Kind::error:
      log_.warning(QStringLiteral("query install permission failed"), {{"code", reply.code}});
      co_return true;
    case InstallerReply::Kind::success:
      break;
  }
  if (const bool *allowed = reply.value.getIf<bool>())
    co_return *allowed;
  co_return true;
}

// Completes once the platform has answered. The value of a success reply is ignored, so whether
// the user granted anything must be asked through canInstallPackages.
QCoro::Task<void> AppUpdateInstaller::openInstallPermissionSettings()
{
  const InstallerReply reply = co_await callInstaller(messenger_, "openInstallPermissionSettings", EncodableValue());
  if (reply.kind == InstallerReply::Kind::notImplemented)
    throw InstallError(QStringLiteral("当前平台不支持应用内安装"));
  if (reply.kind == InstallerReply::Kind::error)
    throw InstallError(reply.message.isEmpty() ? QStringLiteral("打不开安装授权页") : reply.message);
}

}  // namespace ovra
