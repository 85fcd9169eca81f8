#pragma once
// Runs each growth request guarded, reads its answer into the growth records and logs failures. Nothing
// here throws: every operation gives a Result.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/growth/domain/core/growth_api.h"
#include "app/growth/domain/core/growth_records.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

using GrowthUserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

// What the download task service reports when a task newly completes.
struct DownloadCompleteReport {
  qint64 bytes = 0;
  std::optional<QString> infoHash;  // the engine task id; none when the task has none
  qint64 seconds = 0;               // whole seconds from the task's creation to now
  QString taskId;
};

// "anonymous" for no user, "***" for an id shorter than 9 characters, else its first 8 and "***".
QCoro::Task<QString> maskUserIdForLog(GrowthUserIdReader currentUserId);

class GrowthRepository {
 public:
  GrowthRepository(GrowthApi api, GrowthUserIdReader currentUserId)
      : api_(std::move(api)), currentUserId_(std::move(currentUserId)) {}

  QCoro::Task<Result<GrowthProfile>> fetchProfile();
  QCoro::Task<Result<std::vector<GrowthTask>>> fetchTasks();
  QCoro::Task<Result<CheckInResult>> checkIn();
  QCoro::Task<Result<TaskClaimResult>> claimTask(QString code);
  QCoro::Task<Result<void>> reportParseSuccess(QString infoHash, std::optional<QString> source);
  QCoro::Task<Result<void>> reportDownloadComplete(DownloadCompleteReport report);
  QCoro::Task<Result<void>> reportAppLaunch();
  // {"code", "deviceId"}; the device id only when it is not empty.
  QCoro::Task<Result<InviteBindResult>> bindInvite(QString code, QString deviceId);
  QCoro::Task<Result<InviteCodeInfo>> fetchInviteCode();

  // The bodies as sent: texts trimmed, and only when not empty; numbers always.
  static nlohmann::ordered_json parseReportBody(const QString &infoHash, const std::optional<QString> &source);
  static nlohmann::ordered_json downloadReportBody(const DownloadCompleteReport &report);

 private:
  GrowthApi api_;
  GrowthUserIdReader currentUserId_;
  AppLogger log_{QStringLiteral("growth.repository")};
};

}  // namespace ovra
