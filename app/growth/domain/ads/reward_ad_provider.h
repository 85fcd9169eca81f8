#pragma once
// The providers that show a rewarded ad, and the registry that picks one by the session's provider name.

#include "app/growth/domain/ads/ad_records.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace ovra {

class RewardAdProvider {
 public:
  virtual ~RewardAdProvider() = default;
  virtual bool supports(const QString &providerName) const = 0;
  virtual bool isAvailable() const = 0;
  // True: the ad is simulated by a countdown on the page; false: the provider shows it itself.
  virtual bool usesCountdown() const = 0;
  virtual QCoro::Task<bool> prepare(AdSession session) = 0;
  // Completes when the ad is closed; true when the provider saw the reward.
  virtual QCoro::Task<bool> show(AdSession session) = 0;
  virtual QCoro::Task<void> cancel(AdSession session) = 0;
  virtual int countdownSeconds(const AdSession &session) const = 0;
};

// A simulated ad: a countdown of the payload's "mockDurationSeconds" (1 … 30, else 5). Only the
// service's confirmation pays for it.
class MockRewardAdProvider final : public RewardAdProvider {
 public:
  bool supports(const QString &providerName) const override;
  bool isAvailable() const override { return true; }
  bool usesCountdown() const override { return true; }
  QCoro::Task<bool> prepare(AdSession session) override;
  QCoro::Task<bool> show(AdSession session) override;
  QCoro::Task<void> cancel(AdSession session) override;
  int countdownSeconds(const AdSession &session) const override;
};

// What the registry answers for a name no provider supports: never available, so never used.
class UnsupportedRewardAdProvider final : public RewardAdProvider {
 public:
  bool supports(const QString &) const override { return false; }
  bool isAvailable() const override { return false; }
  bool usesCountdown() const override { return false; }
  QCoro::Task<bool> prepare(AdSession session) override;
  QCoro::Task<bool> show(AdSession session) override;
  QCoro::Task<void> cancel(AdSession session) override;
  int countdownSeconds(const AdSession &) const override { return 0; }
};

class RewardAdProviderRegistry {
 public:
  // The mock provider first, then the channel provider; the list never changes.
  explicit RewardAdProviderRegistry(std::shared_ptr<RewardAdProvider> channelProvider);

  // The first provider that supports the name, else a new unsupported one.
  std::shared_ptr<RewardAdProvider> lookup(const QString &providerName) const;

 private:
  std::vector<std::shared_ptr<RewardAdProvider>> providers_;
};

}  // namespace ovra
