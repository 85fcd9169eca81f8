/*
 * Asks the host over one method channel whether the app may keep running in the background, and
 * tells it to open the matching system page. Each coroutine awaits a single native reply and maps
 * its kind to an outcome: the query folds a missing implementation or an error into no answer,
 * while the open call raises an error with text for the user. A lost connection breaks out of
 * either switch and throws DeviceChannelLost.
 */
#include "app/downloads/domain/settings/background_run_settings.h"

#include "app/downloads/domain/settings/device_channel.h"
#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"

namespace ovra {

BackgroundRunSettings::BackgroundRunSettings(BinaryMessenger *messenger) {
  if (messenger) {
    channel_ = std::make_unique<MethodChannel>(messenger, kBackgroundRunChannel, &StandardMethodCodec::instance());
  }
}

// Defined here because the header only forward-declares MethodChannel, and unique_ptr needs the
// complete type to delete it.
BackgroundRunSettings::~BackgroundRunSettings() = default;

QCoro::Task<std::optional<bool>> BackgroundRunSettings::isIgnoringBatteryOptimizations() {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "isIgnoringBatteryOptimizations");
  switch (reply.kind) {
    case NativeReply::Kind::success:
      // A success that carries something other than a bool counts as no answer, not as false.
      if (const bool *allowed = reply.value.getIf<bool>()) co_return *allowed;
      co_return std::nullopt;
    case NativeReply::Kind::notImplemented:
      co_return std::nullopt;
    case NativeReply::Kind::error:
      logger_.warning(QStringLiteral("query background run status failed"), {{"code", reply.code}});
      co_return std::nullopt;
    case NativeReply::Kind::lost:
      break;
  }
  throw DeviceChannelLost();
}

QCoro::Task<void> BackgroundRunSettings::openBatteryOptimizationSettings() {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "openBatteryOptimizationSettings");
  switch (reply.kind) {
    case NativeReply::Kind::success:
      co_return;
    case NativeReply::Kind::notImplemented:
      throw BackgroundRunError(QStringLiteral("当前平台还打不开系统的后台运行设置"));
    case NativeReply::Kind::error:
      // The host's own message wins; the fixed text only fills in for an empty one.
      throw BackgroundRunError(reply.message.isEmpty() ? QStringLiteral("没能打开系统的后台运行设置") : reply.message);
    case NativeReply::Kind::lost:
      break;
  }
  throw DeviceChannelLost();
}

}  // namespace ovra
