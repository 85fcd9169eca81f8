/*
 * Lists the vault and moves resources in and out of it by changing the resource's vault flag. A
 * move runs in two layers: the inner coroutine checks that the vault is enabled, that a user is
 * signed in and what the flag is now, and throws on failure; the outer one runs it through the
 * guard, logs a failure and hands back a result. Moving out also needs an unlocked session and
 * deletes the resource's vault rows after the flag is cleared. The dialog and toast texts for both
 * directions are kept here as well.
 */
#include "app/resources/domain/vault/vault_service.h"

#include "app/core/app_error.h"
#include "app/core/config/config_service.h"
#include "app/core/run_guarded.h"
#include "app/data/daos/vault_items_dao.h"
#include "app/resources/domain/vault/resource_edits.h"
#include "app/resources/domain/vault/vault_session.h"

namespace ovra {

VaultService::VaultService(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Reads the current configuration on each call, so a changed switch counts from the next operation
// on.
bool VaultService::isEnabled() const { return deps_.config.current().getBool(QStringLiteral("vault.enabled"), true); }

void VaultService::requireEnabled() const {
  if (!isEnabled()) throw VaultError(AppErrorCode::vaultDisabled, QStringLiteral("保险箱当前不可用"));
}

QCoro::Task<QString> VaultService::requireUser() {
  const std::optional<QString> userId = co_await deps_.currentUserId();
  // An empty id counts as signed out, the same as no id at all.
  if (userId && !userId->isEmpty()) co_return QString(*userId);
  throw ValidationError(QStringLiteral("请先登录后再使用保险箱"));
}

QCoro::Task<Result<std::vector<Resource>>> VaultService::listVault() {
  // Reports the disabled vault as a failure value instead of calling requireEnabled(), since no
  // guard wraps this method to catch a throw.
  if (!isEnabled()) {
    co_return Failure(VaultError(AppErrorCode::vaultDisabled, QStringLiteral("保险箱当前不可用")));
  }
  Result<std::vector<Resource>> listed = co_await deps_.repository.listResources(200, true, true);
  co_return listed;
}

QCoro::Task<ResourceDetail> VaultService::detailOrThrow(QString resourceId) {
  const Result<ResourceDetail> detail = co_await deps_.repository.getDetail(resourceId);
  // Turns the failure back into an exception so that the callers can be written as straight
  // sequences; the guard in moveIn() or moveOut() makes it a result again.
  if (detail.isFailure()) detail.error()->raise();
  co_return ResourceDetail(detail.value());
}

QCoro::Task<VaultMoveResult> VaultService::moveInOrThrow(QString resourceId) {
  requireEnabled();
  co_await requireUser();
  const ResourceDetail detail = co_await detailOrThrow(resourceId);
  // Moving in twice is a success and not an error: the second call writes nothing and returns
  // alreadyInVault, which the toast words differently.
  if (detail.resource.vaultFlag) co_return VaultMoveResult{true, false};
  const Result<void> written = co_await deps_.edits.setVaultFlag(detail.resource.id, true);
  if (written.isFailure()) written.error()->raise();
  log_.info(QStringLiteral("resource vaulted"), {{"resourceId", resourceId}});
  co_return VaultMoveResult{};
}

QCoro::Task<VaultMoveResult> VaultService::moveOutOrThrow(QString resourceId) {
  requireEnabled();
  co_await requireUser();
  const ResourceDetail detail = co_await detailOrThrow(resourceId);
  // This comes before the lock check, so a resource that is already outside gets its answer even
  // while the vault is locked. Only a real move out needs the unlocked session.
  if (!detail.resource.vaultFlag) co_return VaultMoveResult{false, true};
  if (!deps_.session.isUnlocked()) throw VaultError(AppErrorCode::vaultLocked, QStringLiteral("保险箱已锁定"));
  const Result<void> written = co_await deps_.edits.setVaultFlag(detail.resource.id, false);
  if (written.isFailure()) written.error()->raise();
  const Result<void> removed = co_await removeVaultItems(detail.resource.id);
  if (removed.isFailure()) removed.error()->raise();
  log_.info(QStringLiteral("resource restored from vault"), {{"resourceId", resourceId}});
  co_return VaultMoveResult{};
}

QCoro::Task<Result<VaultMoveResult>> VaultService::moveIn(QString resourceId) {
  // The id is captured by value and copied again into the inner coroutine's frame, so it doesn't
  // depend on the caller's string. The service itself is captured as a bare pointer and must
  // outlive the job.
  auto job = runGuarded([this, resourceId]() { return moveInOrThrow(resourceId); });
  Result<VaultMoveResult> result = co_await std::move(job);
  if (result.isFailure()) {
    log_.warning(QStringLiteral("move into vault failed"), {{"resourceId", resourceId}}, result.error());
  }
  co_return result;
}

QCoro::Task<Result<VaultMoveResult>> VaultService::moveOut(QString resourceId) {
  auto job = runGuarded([this, resourceId]() { return moveOutOrThrow(resourceId); });
  Result<VaultMoveResult> result = co_await std::move(job);
  if (result.isFailure()) {
    log_.warning(QStringLiteral("move out of vault failed"), {{"resourceId", resourceId}}, result.error());
  }
  co_return result;
}

QCoro::Task<Result<void>> VaultService::removeVaultItems(QString resourceId) {
  // Capturing the DAO's address and not the service means the job itself touches nothing of this
  // object.
  db::VaultItemsDao *dao = &deps_.vaultItems;
  auto job = runGuarded([dao, resourceId]() { return dao->deleteByResource(resourceId); });
  Result<void> result = co_await std::move(job);
  co_return result;
}

VaultMoveTexts VaultMoveTexts::in() {
  return {QStringLiteral("移入保险箱"),
          QStringLiteral(
              "资源会从云盘列表隐藏，访问前需要保险箱密码；本机文件不移动，文件清单与容量不变，服务器不保存文件本体。"),
          QStringLiteral("移入")};
}

VaultMoveTexts VaultMoveTexts::out() {
  return {QStringLiteral("移出保险箱"), QStringLiteral("资源重新出现在云盘列表里；本机文件不移动、不删除。"),
          QStringLiteral("移出")};
}

QString vaultMoveToast(bool into, const VaultMoveResult &result) {
  // The direction picks which flag is read: with into true, alreadyOutOfVault is ignored, and the
  // other way round. A default result, both flags false, gives the text of a completed move.
  if (into) return result.alreadyInVault ? QStringLiteral("这个资源已经在保险箱里") : QStringLiteral("已加入保险箱");
  return result.alreadyOutOfVault ? QStringLiteral("这个资源已经不在保险箱里")
                                  : QStringLiteral("已移出保险箱，资源回到云盘列表");
}

}  // namespace ovra
