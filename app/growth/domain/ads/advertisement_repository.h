/*
 * Gives callers one asynchronous front for remote ad calls and local ad rows. Public operations
 * pair with private Body coroutines that may throw; the public side turns that into a Result.
 * Apart from the log, members are set once in the constructor, so operations need no particular
 * order.
 */
#pragma once
// The service's "/ad" endpoints and the two local ad tables. Every operation is guarded: it answers a
// Result and never throws; failures are logged here as each operation says.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/growth/domain/ads/ad_api.h"
#include "app/growth/domain/ads/ad_records.h"
#include "app/growth/domain/ads/display_ad_records.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

namespace db {
class AdEventsDao;
class AdRewardGrantsDao;
}  // namespace db

using AdUserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

class AdvertisementRepository {
 public:
  // The two table objects are kept by reference and must outlive the repository. The reader may be
  // empty, which counts as nobody signed in.
  AdvertisementRepository(db::AdEventsDao &events, db::AdRewardGrantsDao &grants, AdApi api,
                          AdUserIdReader currentUserId);

  // An empty deviceId is allowed and is left out of the request.
  QCoro::Task<Result<AdSession>> startSession(QString placementId, QString deviceId);
  QCoro::Task<Result<AdSession>> completeSession(QString sessionId);
  QCoro::Task<Result<AdRewardHistory>> rewardHistory();
  QCoro::Task<Result<void>> recordEvent(AdEvent event);
  // Succeeds with an empty list when nobody is signed in.
  QCoro::Task<Result<std::vector<AdEvent>>> adEvents();
  QCoro::Task<Result<std::vector<AdRewardGrant>>> rewardGrants();
  // Unlike the two lists above, this one is not capped by the repository.
  QCoro::Task<Result<std::vector<AdRewardGrant>>> activeRewardGrants(QDateTime now);
  QCoro::Task<Result<DisplayAdGrant>> authorizeDisplayAd(std::optional<QString> deviceId, QString placementId);
  // An empty grantId succeeds without a request.
  QCoro::Task<Result<void>> recordDisplayImpression(QString grantId, std::optional<QString> adPlatform,
                                                    std::optional<qint64> ecpmCents, std::optional<QString> requestId);

 private:
  // The signed-in user's id; empty without a source or a user.
  QCoro::Task<QString> userId();
  // Call the bodies through their public counterparts, as they let exceptions through.
  QCoro::Task<AdSession> startSessionBody(QString placementId, QString deviceId);
  QCoro::Task<AdSession> completeSessionBody(QString sessionId);
  QCoro::Task<AdRewardHistory> rewardHistoryBody();
  QCoro::Task<std::vector<AdEvent>> adEventsBody();
  QCoro::Task<std::vector<AdRewardGrant>> rewardGrantsBody();
  QCoro::Task<std::vector<AdRewardGrant>> activeRewardGrantsBody(QDateTime now);
  QCoro::Task<DisplayAdGrant> authorizeBody(std::optional<QString> deviceId, QString placementId);
  QCoro::Task<void> impressionBody(QString grantId, std::optional<QString> adPlatform, std::optional<qint64> ecpmCents,
                                   std::optional<QString> requestId);

  db::AdEventsDao &events_;
  db::AdRewardGrantsDao &grants_;
  AdApi api_;
  AdUserIdReader currentUserId_;
  AppLogger log_{QStringLiteral("advertisement.repository")};
};

}  // namespace ovra
