/*
 * Asks the platform, over a method channel, about background running and opens its settings page.
 * Both calls are coroutines that wait for callDeviceChannel and map the kind of reply: the query
 * turns a refusal into an empty optional, while the open request throws an error with text for the
 * user.
 */
#include "app/downloads/background_run_settings.h"

#include "app/downloads/device_channel.h"
#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"

namespace ovra {

BackgroundRunSettings::BackgroundRunSettings(BinaryMessenger* messenger) {
  // Without a messenger channel_ stays null, and callDeviceChannel then answers notImplemented.
  if (messenger) {
    channel_ = std::make_unique<MethodChannel>(messenger, kBackgroundRunChannel, &StandardMethodCodec::instance());
  }
}

BackgroundRunSettings::~BackgroundRunSettings() = default;

QCoro::Task<std::optional<bool>> BackgroundRunSettings::isIgnoringBatteryOptimizations() {
  const DeviceChannelReply reply = co_await callDeviceChannel(channel_.get(), "isIgnoringBatteryOptimizations");
  switch (reply.kind) {
    case DeviceChannelReply::Kind::success:
      // A successful reply that holds no bool counts as unknown, not as false.
      if (const bool* allowed = reply.value.getIf<bool>()) co_return *allowed;
      co_return std::nullopt;
    case DeviceChannelReply::Kind::notImplemented:
      co_return std::nullopt;
    case DeviceChannelReply::Kind::error:
      logger_.warning(QStringLiteral("query background run status failed"), {{"code", reply.code}});
      co_return std::nullopt;
    case DeviceChannelReply::Kind::lost:
      break;
  }
  // Reached for a lost reply, which is kept apart from the unknown answer.
  throw DeviceChannelLost();
}

QCoro::Task<void> BackgroundRunSettings::openBatteryOptimizationSettings() {
  const DeviceChannelReply reply = co_await callDeviceChannel(channel_.get(), "openBatteryOptimizationSettings");
  switch (reply.kind) {
    case DeviceChannelReply::Kind::success:
      co_return;
    case DeviceChannelReply::Kind::notImplemented:
      throw BackgroundRunError(QStringLiteral("当前平台还打不开系统的后台运行设置"));
    case DeviceChannelReply::Kind::error:
      // The platform's own message is preferred; the fixed text covers an empty one.
      throw BackgroundRunError(reply.message.isEmpty() ? QStringLiteral("没能打开系统的后台运行设置") : reply.message);
    case DeviceChannelReply::Kind::lost:
      break;
  }
  throw DeviceChannelLost();
}

}  // namespace ovra
