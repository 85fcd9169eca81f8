#pragma once
// Rewarded ads and banners as the app uses them: the remote-configuration gates, the local log of ad
// events, the reward ledger the entitlements read, the rewarded-ad sessions and the display-ad grants.
// The service lives as long as the container; its ledger is filled once at start-up.

#include "app/account/domain/rights/reward_grant.h"
#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/growth/domain/ads/advertisement_repository.h"
#include "app/growth/domain/ads/reward_ad_placement.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class Clock;
class RemoteConfig;
class SessionStore;

class AdvertisementService final : public RewardGrantLedger {
 public:
  struct Sources {
    std::shared_ptr<AdvertisementRepository> repository;
    std::function<RemoteConfig()> config;  // the current configuration
    std::shared_ptr<SessionStore> session;
    QString clientVersion;
    const Clock *clock = nullptr;
    // A new random identifier (UUID version 4 without braces); tests may give their own.
    std::function<QString()> newId;
  };
  explicit AdvertisementService(Sources sources);

  // "ads.enabled" (default true). An unreadable value raises the configuration's error.
  bool adsEnabled() const;
  // adsEnabled and then "ads.reward.enabled" (default true).
  bool rewardAdsEnabled() const;

  QCoro::Task<Result<void>> trackEvent(QString adPlatform, QString adSlot, nlohmann::json extra, AdEventType eventType,
                                       QString requestId = {});
  QCoro::Task<Result<void>> loadRewardLedger();
  // The ledger's grants not revoked and expiring strictly after now, in ledger order.
  std::vector<RewardGrant> activeRewardGrants() const override;
  QCoro::Task<Result<AdRewardHistory>> rewardHistory();
  QCoro::Task<Result<std::vector<AdRewardGrant>>> rewardGrants();
  QCoro::Task<Result<std::vector<AdEvent>>> adEvents();

  QCoro::Task<Result<AdSession>> startSession(RewardAdPlacement placement);
  QCoro::Task<Result<AdSession>> pollSession(QString sessionId);

  QCoro::Task<Result<DisplayAdGrant>> authorizeDisplayAd(std::optional<QString> deviceId, QString placementId);
  QCoro::Task<Result<void>> recordDisplayImpression(QString grantId, std::optional<QString> adPlatform,
                                                    std::optional<qint64> ecpmCents, std::optional<QString> requestId);

  const std::vector<AdRewardGrant> &ledger() const { return ledger_; }

 private:
  QCoro::Task<void> trackEventBody(QString adPlatform, QString adSlot, nlohmann::json extra, AdEventType eventType,
                                   QString requestId);
  QCoro::Task<AdSession> startSessionBody(RewardAdPlacement placement);
  QCoro::Task<AdSession> pollSessionBody(QString sessionId);

  Sources sources_;
  AppLogger log_{QStringLiteral("advertisement.service")};
  std::vector<AdRewardGrant> ledger_;
};

}  // namespace ovra
