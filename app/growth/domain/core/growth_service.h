#pragma once
// What the rest of the app calls of the growth programme: the profile and task list, the daily check-in,
// task claims and the three fire-and-forget activity reports.

#include "app/growth/domain/core/growth_repository.h"

namespace ovra {

class GrowthService {
 public:
  explicit GrowthService(GrowthRepository &repository) : repository_(repository) {}

  QCoro::Task<Result<GrowthProfile>> loadProfile();
  QCoro::Task<Result<std::vector<GrowthTask>>> loadTasks();
  QCoro::Task<Result<CheckInResult>> checkIn();
  // A code that is blank after trimming fails at once with "任务不存在" and sends nothing.
  QCoro::Task<Result<TaskClaimResult>> claimTask(QString code);

  // The reports never fail: the repository has turned every failure into a log line.
  QCoro::Task<void> reportParseSuccess(QString infoHash);
  QCoro::Task<void> reportDownloadComplete(DownloadCompleteReport report);
  QCoro::Task<void> reportAppLaunch();

  // The code trimmed and upper-cased; a blank one fails at once with "请填写邀请码" and sends nothing.
  QCoro::Task<Result<InviteBindResult>> bindInvite(QString code, QString deviceId);
  QCoro::Task<Result<InviteCodeInfo>> fetchInviteCode();

 private:
  GrowthRepository &repository_;
  AppLogger log_{QStringLiteral("growth.service")};
};

}  // namespace ovra
