#pragma once
// The unlock page's logic: set-up mode (no password on this device; the wording depends on how many vault
// resources the account has) or unlock mode, and the submit of either.

#include "app/core/result.h"
#include "app/resources/domain/store/resource.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace ovra {

class VaultPasswordService;
class VaultSession;

struct VaultUnlockTexts {
  QString title;
  QString headline;
  QString passwordLabel;
  std::optional<QString> confirmLabel;
  QString button;
  QString firstNote;
};

class VaultUnlockState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kCountLimit{6};

  struct Dependencies {
    VaultPasswordService &passwords;
    VaultSession &session;
    // The account's vault list (waits for a sync on a new device); at most kCountLimit is waited.
    std::function<QCoro::Task<std::vector<Resource>>()> vaultList;
    std::function<void(QString event)> track;
    std::function<QString()> currentLocation;
    std::function<void(QString location)> go;
  };
  explicit VaultUnlockState(Dependencies dependencies, QObject *parent = nullptr);

  QCoro::Task<void> loadMode();
  QCoro::Task<void> submit(QString password, QString confirm);

  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool passwordSet() const { return passwordSet_; }
  std::optional<int> vaultCount() const { return vaultCount_; }
  bool countUnknown() const { return countUnknown_; }
  std::optional<QString> errorText() const { return error_; }
  VaultUnlockTexts texts() const;

 signals:
  void changed();
  // The fields are to be emptied (after an unlock).
  void clearFields();

 private:
  Dependencies deps_;
  bool loading_ = true;
  bool busy_ = false;
  bool passwordSet_ = true;
  std::optional<int> vaultCount_;
  bool countUnknown_ = false;
  std::optional<QString> error_;
};

}  // namespace ovra
