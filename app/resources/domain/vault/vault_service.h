#pragma once
// The vault list and the moves of a resource into and out of it. A resource is in the vault when its vault
// flag is set; the flag follows the account, the password stays on the device.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/resources/domain/store/resource_repository.h"

#include <QCoroTask>

#include <vector>

namespace ovra {

class ConfigService;
class ResourceEdits;
class VaultSession;
namespace db {
class VaultItemsDao;
}

struct VaultMoveResult {
  bool alreadyInVault = false;
  bool alreadyOutOfVault = false;
  bool operator==(const VaultMoveResult &) const = default;
};

class VaultService {
 public:
  struct Dependencies {
    ResourceRepository &repository;
    ResourceEdits &edits;
    db::VaultItemsDao &vaultItems;
    const ConfigService &config;
    CurrentUserIdReader currentUserId;
    VaultSession &session;
  };
  explicit VaultService(Dependencies dependencies);

  bool isEnabled() const;  // "vault.enabled", true
  // Throws VaultError vaultDisabled "保险箱当前不可用".
  void requireEnabled() const;
  // Throws ValidationError "请先登录后再使用保险箱".
  QCoro::Task<QString> requireUser();

  QCoro::Task<Result<std::vector<Resource>>> listVault();
  QCoro::Task<Result<VaultMoveResult>> moveIn(QString resourceId);
  QCoro::Task<Result<VaultMoveResult>> moveOut(QString resourceId);

  // Deletes the vault_items rows of a resource.
  QCoro::Task<Result<void>> removeVaultItems(QString resourceId);

 private:
  QCoro::Task<VaultMoveResult> moveInOrThrow(QString resourceId);
  QCoro::Task<VaultMoveResult> moveOutOrThrow(QString resourceId);
  QCoro::Task<ResourceDetail> detailOrThrow(QString resourceId);

  Dependencies deps_;
  AppLogger log_{QStringLiteral("vault.service")};
};

// The dialog texts and toasts of both directions, shared by every page that moves a resource.
struct VaultMoveTexts {
  QString title;
  QString text;
  QString confirm;
  static VaultMoveTexts in();
  static VaultMoveTexts out();
};
// The toast of a finished move (info for "already", success otherwise).
QString vaultMoveToast(bool into, const VaultMoveResult &result);

}  // namespace ovra
