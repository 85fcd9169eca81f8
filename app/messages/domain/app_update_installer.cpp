/*
 * Sends installer requests over the method channel and maps the native reply to a result or an
 * InstallError. The methods share callInstaller, which makes its own notImplemented reply when
 * there is no messenger, and then act on the reply's kind. A call that nobody implements and one
 * whose answer is lost are handled alike, and a reply's value is read only after success.
 */
#include "app/messages/domain/app_update_installer.h"

#include "app/core/channels/native_call.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"

namespace ovra {

namespace {

// A call on the installer channel. The channel object is thin, so one made per call is enough.
QCoro::Task<NativeReply> callInstaller(BinaryMessenger *messenger, std::string method, EncodableValue arguments) {
  // The channel is not touched without a messenger; the made-up reply takes callers down the same
  // branch as an unsupported platform.
  if (!messenger) co_return NativeReply{NativeReply::Kind::notImplemented, {}, {}, {}, {}};
  const MethodChannel channel(messenger, AppUpdateInstaller::kChannelName, &StandardMethodCodec::instance());
  auto call = callNativeMethod(&channel, std::move(method), std::move(arguments));
  NativeReply reply = co_await std::move(call);
  co_return reply;
}

// A key counts as true only when its value is exactly true.
bool flagOf(const EncodableValue &reply, const char *key) {
  // A reply that is no map, a missing key and a value of another type, such as the integer 1, end
  // as false instead of raising an error.
  const auto *map = reply.getIf<EncodableMap>();
  if (!map) return false;
  const auto it = map->find(key);
  if (it == map->end()) return false;
  const bool *flag = it->second.getIf<bool>();
  return flag && *flag;
}

}  // namespace

QCoro::Task<InstallResult> AppUpdateInstaller::installPackage(QString path) {
  EncodableMap arguments{{"path", EncodableValue(path.toStdString())}};
  const NativeReply reply = co_await callInstaller(messenger_, "installApk", EncodableValue(std::move(arguments)));
  switch (reply.kind) {
    case NativeReply::Kind::notImplemented:
    case NativeReply::Kind::lost:
      throw InstallError(QStringLiteral("当前平台不支持应用内安装"));
    case NativeReply::Kind::error:
      log_.warning(QStringLiteral("install apk failed"), {{"code", reply.code}});
      // This code gets its own text because downloading again helps here. Other codes show the
      // platform's message, or a fixed text when that is empty.
      if (reply.code == QStringLiteral("APK_MISSING")) throw InstallError(QStringLiteral("安装包不存在，请重新下载"));
      throw InstallError(reply.message.isEmpty() ? QStringLiteral("调起系统安装器失败") : reply.message);
    case NativeReply::Kind::success:
      break;
  }
  // Permission is looked at first, so a reply with both flags set counts as not started.
  if (flagOf(reply.value, "needsPermission"))
    co_return InstallResult{false, true, QStringLiteral("需要先允许「Orvane」安装未知来源的应用")};
  co_return InstallResult{flagOf(reply.value, "started"), false, std::nullopt};
}

QCoro::Task<bool> AppUpdateInstaller::canInstallPackages() {
  const NativeReply reply = co_await callInstaller(messenger_, "canInstallPackages", EncodableValue());
  switch (reply.kind) {
    case NativeReply::Kind::notImplemented:
    case NativeReply::Kind::lost:
      // An unanswered query does not block the flow: the install call that follows raises the
      // error with the user text.
      co_return true;
    case NativeReply::Kind::error:
      log_.warning(QStringLiteral("query install permission failed"), {{"code", reply.code}});
      co_return true;
    case NativeReply::Kind::success:
      break;
  }
  if (const bool *allowed = reply.value.getIf<bool>()) co_return *allowed;
  co_return true;
}

QCoro::Task<void> AppUpdateInstaller::openInstallPermissionSettings() {
  const NativeReply reply = co_await callInstaller(messenger_, "openInstallPermissionSettings", EncodableValue());
  if (reply.unanswered()) throw InstallError(QStringLiteral("当前平台不支持应用内安装"));
  if (reply.kind == NativeReply::Kind::error)
    throw InstallError(reply.message.isEmpty() ? QStringLiteral("打不开安装授权页") : reply.message);
}

}  // namespace ovra
