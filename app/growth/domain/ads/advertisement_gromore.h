#pragma once
// The channel provider of rewarded ads over "com.tmlq.ovra/gromore". No native ad component stands
// behind that channel on this platform: initialisation answers false, preparation answers false without
// reaching the channel, and the provider counts as unavailable, so a session meant for it fails with
// its "not available in this version" text and never pays anything by itself.

#include "app/core/app_logger.h"
#include "app/growth/domain/ads/reward_ad_provider.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class BinaryMessenger;
class MethodChannel;
class MethodCall;
class MethodResult;

class AdvertisementGromore final : public RewardAdProvider {
 public:
  static constexpr const char *kChannelName = "com.tmlq.ovra/gromore";

  explicit AdvertisementGromore(BinaryMessenger *messenger);
  ~AdvertisementGromore() override;

  QCoro::Task<bool> initialize();

  bool supports(const QString &providerName) const override;
  bool isAvailable() const override { return false; }
  bool usesCountdown() const override { return false; }
  QCoro::Task<bool> prepare(AdSession session) override;
  QCoro::Task<bool> show(AdSession session) override;
  QCoro::Task<void> cancel(AdSession session) override;
  int countdownSeconds(const AdSession &) const override { return 0; }

  // The display of a session that a native component has put on screen: completes with the native
  // side's final "onRewardEvent" for it, or false when cancelled. Only one display is pending at a time.
  QCoro::Task<bool> awaitDisplayEnd(QString sessionId);
  std::optional<QString> pendingSessionId() const { return pendingSessionId_; }

  void completePending(bool rewarded);
  QCoro::Task<void> release();
  void onMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result);

 private:
  std::unique_ptr<MethodChannel> channel_;
  std::weak_ptr<const void> messengerAlive_;  // the messenger may go first at shutdown
  AppLogger log_{QStringLiteral("advertisement.gromore")};
  std::optional<QString> pendingSessionId_;
  std::function<void(bool)> pendingResult_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovra
