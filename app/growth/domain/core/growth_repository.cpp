/*
 * Runs the growth requests and gives each outcome as a Result, so a failed request reaches the
 * caller as a value. Each call prepares a body if it needs one, passes a coroutine lambda to
 * runGuarded, awaits the job, logs a failure and returns the result unchanged. Check-in, claim and
 * invite binding log their failures as warnings; the loads and reports log theirs at debug level.
 */
#include "app/growth/domain/core/growth_repository.h"

#include "app/core/json.h"
#include "app/core/run_guarded.h"

namespace ovra {

namespace {

// Leaves the key out when the text is none or blank, and otherwise sends it trimmed: " ab " goes
// out as "ab".
void putTrimmed(nlohmann::ordered_json &body, const char *key, const std::optional<QString> &text) {
  if (!text) return;
  const QString trimmed = text->trimmed();
  if (!trimmed.isEmpty()) body[key] = trimmed.toStdString();
}

// An answer without "tasks" gives an empty list, not a failure.
std::vector<GrowthTask> tasksOf(const nlohmann::json &answer) {
  std::vector<GrowthTask> tasks;
  for (const nlohmann::json &entry : Json::mapList(Json::field(answer, "tasks")))
    tasks.push_back(GrowthTask::fromJson(entry));
  return tasks;
}

}  // namespace

// Takes the reader by value, so the coroutine owns it while it waits. An unset reader, no user and
// an empty id all give "anonymous".
QCoro::Task<QString> maskUserIdForLog(GrowthUserIdReader currentUserId) {
  std::optional<QString> id;
  if (currentUserId) id = co_await currentUserId();
  const QString text = id.value_or(QString());
  if (text.isEmpty()) co_return QStringLiteral("anonymous");
  // Eight characters or fewer would be shown whole by the prefix below, so they are hidden
  // entirely: "user1234" gives "***", while "user12345" gives "user1234***".
  if (text.size() < 9) co_return QStringLiteral("***");
  co_return text.left(8) + QStringLiteral("***");
}

nlohmann::ordered_json GrowthRepository::parseReportBody(const QString &infoHash,
                                                         const std::optional<QString> &source) {
  // Starting from an object makes the body {} rather than null when both texts are left out.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  putTrimmed(body, "infoHash", infoHash);
  putTrimmed(body, "source", source);
  return body;
}

nlohmann::ordered_json GrowthRepository::downloadReportBody(const DownloadCompleteReport &report) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  putTrimmed(body, "infoHash", report.infoHash);
  // The two numbers are sent even when 0; only the texts around them can be left out.
  body["bytes"] = report.bytes;
  body["seconds"] = report.seconds;
  putTrimmed(body, "taskId", report.taskId);
  return body;
}

QCoro::Task<Result<GrowthProfile>> GrowthRepository::fetchProfile() {
  // Read before the request starts, so a failure is logged under the user who began the load even
  // if the session changes meanwhile.
  const QString userId = co_await maskUserIdForLog(currentUserId_);
  // The job uses this after suspending, so the repository must live until it completes. The
  // builders in growth_providers.cpp hold the service, and through it the repository, across the
  // wait.
  auto job = runGuarded([this]() -> QCoro::Task<GrowthProfile> {
    const nlohmann::json answer = co_await api_.fetchProfile();
    // Parsing runs inside the guarded job as well, so an error there takes the same path as one
    // from the request.
    co_return GrowthProfile::fromJson(answer);
  });
  Result<GrowthProfile> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("growth profile failed"), {{"userId", userId.toStdString()}});
  co_return result;
}

QCoro::Task<Result<std::vector<GrowthTask>>> GrowthRepository::fetchTasks() {
  const QString userId = co_await maskUserIdForLog(currentUserId_);
  auto job = runGuarded([this]() -> QCoro::Task<std::vector<GrowthTask>> {
    const nlohmann::json answer = co_await api_.fetchTasks();
    co_return tasksOf(answer);
  });
  Result<std::vector<GrowthTask>> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("growth tasks failed"), {{"userId", userId.toStdString()}});
  co_return result;
}

QCoro::Task<Result<CheckInResult>> GrowthRepository::checkIn() {
  auto job = runGuarded([this]() -> QCoro::Task<CheckInResult> {
    const nlohmann::json answer = co_await api_.checkIn();
    co_return CheckInResult::fromJson(answer);
  });
  Result<CheckInResult> result = co_await std::move(job);
  if (result.isFailure()) log_.warning(QStringLiteral("check-in failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<TaskClaimResult>> GrowthRepository::claimTask(QString code) {
  // The code is captured by copy, so the job does not depend on this function's parameter.
  auto job = runGuarded([this, code]() -> QCoro::Task<TaskClaimResult> {
    const nlohmann::json answer = co_await api_.claimTask(code);
    co_return TaskClaimResult::fromJson(answer);
  });
  Result<TaskClaimResult> result = co_await std::move(job);
  // An answer with alreadyClaimed set is still a success here; the caller has to look at the flag.
  if (result.isFailure()) log_.warning(QStringLiteral("task claim failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> GrowthRepository::reportParseSuccess(QString infoHash, std::optional<QString> source) {
  nlohmann::ordered_json body = parseReportBody(infoHash, source);
  auto job = runGuarded([this, body]() -> QCoro::Task<void> { co_await api_.reportParseSuccess(body); });
  Result<void> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("parse report failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> GrowthRepository::reportDownloadComplete(DownloadCompleteReport report) {
  nlohmann::ordered_json body = downloadReportBody(report);
  auto job = runGuarded([this, body]() -> QCoro::Task<void> { co_await api_.reportDownloadComplete(body); });
  Result<void> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("download report failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> GrowthRepository::reportAppLaunch() {
  auto job = runGuarded([this]() -> QCoro::Task<void> { co_await api_.reportAppLaunch(); });
  Result<void> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("app launch report failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<InviteBindResult>> GrowthRepository::bindInvite(QString code, QString deviceId) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // Unlike the texts of the report bodies, the code is sent exactly as given, neither trimmed nor
  // left out when empty.
  body["code"] = code.toStdString();
  if (!deviceId.isEmpty()) body["deviceId"] = deviceId.toStdString();
  auto job = runGuarded([this, body]() -> QCoro::Task<InviteBindResult> {
    const nlohmann::json answer = co_await api_.bindInvite(body);
    co_return InviteBindResult::fromJson(answer);
  });
  Result<InviteBindResult> result = co_await std::move(job);
  // Only a failed job is logged; an answer whose bound is false comes back as a success.
  if (result.isFailure()) log_.warning(QStringLiteral("invite bind failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<InviteCodeInfo>> GrowthRepository::fetchInviteCode() {
  auto job = runGuarded([this]() -> QCoro::Task<InviteCodeInfo> {
    const nlohmann::json answer = co_await api_.fetchInviteCode();
    co_return InviteCodeInfo::fromJson(answer);
  });
  Result<InviteCodeInfo> result = co_await std::move(job);
  if (result.isFailure()) log_.debug(QStringLiteral("invite code failed"), {}, result.error());
  co_return result;
}

}  // namespace ovra
