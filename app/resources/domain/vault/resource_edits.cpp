/*
 * Applies one change to the local row and, only after that write succeeds, hands the matching
 * request to a background push. The caller's Result speaks for the local write alone: a failed
 * write is logged and returned with nothing pushed, and a failed push ends in the log. The jobs
 * capture plain pointers and copied values, so the dao and the api must outlive any job still
 * running.
 */
#include "app/resources/domain/vault/resource_edits.h"

#include "app/core/app_error.h"
#include "app/core/run_guarded.h"
#include "app/core/spawn_guarded.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/store/resources_api.h"

namespace ovra {

namespace {

// Takes its arguments by value because it can still be running after the caller has returned: the
// frame then owns the function, with the ids and names it captured, and its own logger.
QCoro::Task<void> pushOrLog(std::function<QCoro::Task<void>()> push, QString label, AppLogger log) {
  try {
    co_await push();
  } catch (...) {
    log.info(QStringLiteral("resource ") + label + QStringLiteral(" synced locally only"), {},
             std::current_exception());
  }
}

}  // namespace

ResourceEdits::ResourceEdits(db::ResourcesDao &resources, ResourcesApi &api, const Clock &clock)
    : resources_(resources), api_(api), clock_(clock) {}

void ResourceEdits::pushInBackground(std::function<QCoro::Task<void>()> push, QString label) {
  spawnGuarded(pushOrLog(std::move(push), std::move(label), log_), QStringLiteral("resource push"));
}

QCoro::Task<Result<void>> ResourceEdits::removeFromCloud(QString resourceId) {
  db::ResourcesDao *dao = &resources_;
  const QDateTime now = clock_.nowUtc();
  auto job = runGuarded([dao, resourceId, now]() { return dao->markDeleted(resourceId, now); });
  Result<void> written = co_await std::move(job);
  if (written.isFailure()) {
    log_.warning(QStringLiteral("delete resource failed"), {{"resourceId", resourceId}}, written.error());
    co_return written;
  }
  ResourcesApi *api = &api_;
  pushInBackground([api, resourceId]() { return api->deleteResource(resourceId); }, QStringLiteral("delete"));
  co_return written;
}

QCoro::Task<Result<void>> ResourceEdits::rename(QString name, QString resourceId) {
  // The trimmed name goes to both the row and the service, so " Film " is stored and sent as
  // "Film"; a name of spaces alone ends in the error below.
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    co_return Failure(ValidationError(QStringLiteral("资源名称不能为空")));
  }
  db::ResourcesDao *dao = &resources_;
  const QDateTime now = clock_.nowUtc();
  auto job = runGuarded(
      [dao, resourceId, trimmed, now]() -> QCoro::Task<void> { co_await dao->updateName(resourceId, trimmed, now); });
  Result<void> written = co_await std::move(job);
  if (written.isFailure()) {
    log_.warning(QStringLiteral("rename resource failed"), {{"resourceId", resourceId}}, written.error());
    co_return written;
  }
  ResourcesApi *api = &api_;
  pushInBackground([api, resourceId, trimmed]() { return api->rename(resourceId, trimmed); }, QStringLiteral("rename"));
  co_return written;
}

// Writes and pushes even when the row already has this flag, as no comparison is made here.
QCoro::Task<Result<void>> ResourceEdits::setVaultFlag(QString resourceId, bool flag) {
  db::ResourcesDao *dao = &resources_;
  const QDateTime now = clock_.nowUtc();
  auto job = runGuarded(
      [dao, resourceId, flag, now]() -> QCoro::Task<void> { co_await dao->updateVaultFlag(resourceId, now, flag); });
  Result<void> written = co_await std::move(job);
  if (written.isFailure()) {
    log_.warning(QStringLiteral("update vault flag failed"), {{"resourceId", resourceId}}, written.error());
    co_return written;
  }
  ResourcesApi *api = &api_;
  pushInBackground([api, resourceId, flag]() { return api->setVaultFlag(resourceId, flag); },
                   QStringLiteral("vault flag"));
  co_return written;
}

}  // namespace ovra
