#pragma once
// The device's vault password: a random salt and a PBKDF2-HMAC-SHA-256 key in the protected store, with
// the iteration count they were made with. The password never leaves the device and is never logged.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace ovra {

class ConfigService;
class SecureStore;

class VaultPasswordService {
 public:
  static constexpr const char *kSaltKey = "vault_password_salt";
  static constexpr const char *kHashKey = "vault_password_hash";
  static constexpr const char *kIterationsKey = "vault_password_iterations";
  // A pair stored before the count was kept beside it was made with this many rounds.
  static constexpr int kUnrecordedIterations = 120000;
  // New keys never use fewer rounds than this, whatever the configuration says.
  static constexpr int kMinNewIterations = 120000;
  static constexpr int kMinIterations = 10000;
  static constexpr int kMaxIterations = 600000;

  VaultPasswordService(SecureStore &store, const ConfigService &config, const Clock &clock = Clock::system());
  ~VaultPasswordService();
  VaultPasswordService(const VaultPasswordService &) = delete;
  VaultPasswordService &operator=(const VaultPasswordService &) = delete;

  // Cached after the first answer; only setPassword changes it afterwards.
  QCoro::Task<bool> hasPassword();
  // Fills the cache; never fails.
  QCoro::Task<void> warmUp();

  int minLength() const;   // "vault.password.minLength", 6, clamped to 4..128
  int iterations() const;  // "vault.password.iterations", 120000, clamped to 10000..600000
  // The rounds a new key is made with: iterations(), but never below kMinNewIterations.
  int iterationsForNewKey() const;
  // Throws VaultError vaultPasswordTooShort.
  void validateNewPassword(const QString &password) const;

  QCoro::Task<Result<void>> setPassword(QString password);
  QCoro::Task<Result<bool>> verify(QString password);
  QCoro::Task<Result<void>> changePassword(QString current, QString next);
  // PBKDF2 on a worker thread of its own; the 32 bytes.
  QCoro::Task<QByteArray> derive(int iterations, QString password, QByteArray salt);

 private:
  QCoro::Task<void> setOrThrow(QString password);
  QCoro::Task<bool> verifyOrThrow(QString password);
  QCoro::Task<void> changeOrThrow(QString current, QString next);
  QCoro::Task<std::optional<QString>> readValue(const char *key);

  SecureStore &store_;
  const ConfigService &config_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("vault.password")};
  std::optional<bool> cachedHasPassword_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovra
