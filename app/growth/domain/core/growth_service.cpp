/*
 * Stands between the callers and the repository: loads pass straight through, codes are tidied and
 * checked before a request goes out, and reports drop the repository's answer. Where a check
 * fails, the method ends before touching the repository, and the caller gets a failed Result just
 * as for a refused request.
 */
#include "app/growth/domain/core/growth_service.h"

namespace ovra {

QCoro::Task<Result<GrowthProfile>> GrowthService::loadProfile() { return repository_.fetchProfile(); }

QCoro::Task<Result<std::vector<GrowthTask>>> GrowthService::loadTasks() { return repository_.fetchTasks(); }

QCoro::Task<Result<CheckInResult>> GrowthService::checkIn() {
  Result<CheckInResult> result = co_await repository_.checkIn();
  // The failure is logged and still returned, so the caller has to handle it too.
  if (result.isFailure()) log_.debug(QStringLiteral("check-in rejected"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<TaskClaimResult>> GrowthService::claimTask(QString code) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) co_return Failure(ValidationError(QStringLiteral("任务不存在")));
  Result<TaskClaimResult> result = co_await repository_.claimTask(trimmed);
  if (result.isFailure()) log_.debug(QStringLiteral("task claim rejected"), {}, result.error());
  co_return result;
}

QCoro::Task<void> GrowthService::reportParseSuccess(QString infoHash) {
  // This level has no source to give, so std::nullopt goes along.
  co_await repository_.reportParseSuccess(std::move(infoHash), std::nullopt);
}

QCoro::Task<void> GrowthService::reportDownloadComplete(DownloadCompleteReport report) {
  co_await repository_.reportDownloadComplete(std::move(report));
}

QCoro::Task<void> GrowthService::reportAppLaunch() { co_await repository_.reportAppLaunch(); }

QCoro::Task<Result<InviteBindResult>> GrowthService::bindInvite(QString code, QString deviceId) {
  // Upper-casing makes " ab12 " and "AB12" the same code, both sent as "AB12".
  const QString normalized = code.trimmed().toUpper();
  if (normalized.isEmpty()) co_return Failure(ValidationError(QStringLiteral("请填写邀请码")));
  Result<InviteBindResult> result = co_await repository_.bindInvite(normalized, std::move(deviceId));
  co_return result;
}

QCoro::Task<Result<InviteCodeInfo>> GrowthService::fetchInviteCode() { return repository_.fetchInviteCode(); }

}  // namespace ovra
