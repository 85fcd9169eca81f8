/*
 * Keeps the vault password as three texts in the secure store: a base64 salt, the base64 key
 * derived from password and salt, and the round count used. Setting makes a new salt and key and
 * saves all three; verifying derives a key again from the saved salt and count and compares.
 * Changing is a verify followed by a set. These three run throwing helpers through runGuarded, so
 * failures reach the caller as a Result. Derivation runs on a worker thread, and the answer of
 * hasPassword is cached in memory.
 */
#include "app/resources/domain/vault/vault_password_service.h"

#include "app/core/app_error.h"
#include "app/core/config/config_service.h"
#include "app/core/net/secure_store.h"
#include "app/core/run_guarded.h"
#include "app/resources/domain/vault/vault_crypto.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace ovra {

namespace {

struct DerivedKey {
  QByteArray key;
  std::exception_ptr error;
};

// Clamps before narrowing to int, so an outsized setting cannot wrap. A minLength of 2 becomes 4
// and 500 becomes 128; a missing one is 6.
int clampedConfigInt(const ConfigService &config, const QString &key, qint64 fallback, qint64 low, qint64 high) {
  return int(std::clamp<qint64>(config.current().getInt(key, fallback), low, high));
}

}  // namespace

VaultPasswordService::VaultPasswordService(SecureStore &store, const ConfigService &config, const Clock &clock)
    : store_(store), config_(config), clock_(clock) {}

VaultPasswordService::~VaultPasswordService() { *alive_ = false; }

int VaultPasswordService::minLength() const {
  return clampedConfigInt(config_, QStringLiteral("vault.password.minLength"), 6, 4, 128);
}

int VaultPasswordService::iterations() const {
  return clampedConfigInt(config_, QStringLiteral("vault.password.iterations"), 120000, kMinIterations, kMaxIterations);
}

// The setting can raise the rounds of a new key but not take them below kMinNewIterations.
// Verifying does not use this value, so a saved key with fewer rounds is not turned away by it.
int VaultPasswordService::iterationsForNewKey() const { return std::max(iterations(), kMinNewIterations); }

void VaultPasswordService::validateNewPassword(const QString &password) const {
  if (password.isEmpty()) {
    throw VaultError(AppErrorCode::vaultPasswordTooShort, QStringLiteral("保险箱密码不能为空"));
  }
  const int n = minLength();
  // QString::size counts UTF-16 code units: a character outside the BMP counts twice.
  if (password.size() >= n) return;
  throw VaultError(AppErrorCode::vaultPasswordTooShort, QStringLiteral("保险箱密码至少 %1 位").arg(n),
                   JsonMap{{"minLength", n}});
}

QCoro::Task<std::optional<QString>> VaultPasswordService::readValue(const char *key) {
  // The store turns its own failures into a log line and answers none.
  std::optional<QString> value = co_await store_.read(QString::fromLatin1(key));
  co_return value;
}

QCoro::Task<bool> VaultPasswordService::hasPassword() {
  if (cachedHasPassword_) co_return *cachedHasPassword_;
  const std::shared_ptr<bool> alive = alive_;
  const std::optional<QString> hash = co_await readValue(kHashKey);
  if (!*alive) co_return false;
  const std::optional<QString> salt = co_await readValue(kSaltKey);
  if (!*alive) co_return false;
  const bool present = hash && !hash->isEmpty() && salt && !salt->isEmpty();
  // A setOrThrow that finished during the reads may have filled the cache already; its answer is
  // newer than what was read here and must stand.
  if (!cachedHasPassword_) cachedHasPassword_ = present;
  co_return bool(*cachedHasPassword_);
}

// Fills the cache ahead of the first question. An error leaves it empty, and the next hasPassword
// reads the store again.
QCoro::Task<void> VaultPasswordService::warmUp() {
  try {
    co_await hasPassword();
  } catch (...) {
    log_.info(QStringLiteral("vault password warm-up skipped"), {}, std::current_exception());
  }
}

QCoro::Task<QByteArray> VaultPasswordService::derive(int iterations, QString password, QByteArray salt) {
  const Instant started = clock_.now();
  // The worker gets its own copies and hands back a copy of the key; it shares nothing with the app.
  const QByteArray passwordBytes = password.toUtf8();
  QFuture<DerivedKey> job = QtConcurrent::run([iterations, passwordBytes, salt]() {
    DerivedKey out;
    try {
      out.key = pbkdf2HmacSha256(iterations, passwordBytes, salt);
    } catch (...) {
      // Kept as a value and rethrown after the wait, so the caller meets the original type; Qt
      // would replace an exception not derived from QException with QUnhandledException.
      out.error = std::current_exception();
    }
    return out;
  });
  DerivedKey derived = co_await job;
  if (derived.error) std::rethrow_exception(derived.error);
  const qint64 elapsedMs = (clock_.now() - started).count() / 1000;
  log_.info(QStringLiteral("vault password derived"), {{"iterations", iterations}, {"elapsedMs", elapsedMs}});
  co_return QByteArray(derived.key);
}

QCoro::Task<void> VaultPasswordService::setOrThrow(QString password) {
  validateNewPassword(password);
  const std::shared_ptr<bool> alive = alive_;
  const QByteArray salt = randomVaultSalt();
  // The count is fixed once here and saved below with the key, so a later change of the setting
  // does not lock this password out.
  const int rounds = iterationsForNewKey();
  const QByteArray key = co_await derive(rounds, password, salt);
  const QString saltText = QString::fromLatin1(salt.toBase64());
  const QString keyText = QString::fromLatin1(key.toBase64());
  const QString roundsText = QString::number(rounds);
  co_await store_.write(QString::fromLatin1(kSaltKey), saltText);
  co_await store_.write(QString::fromLatin1(kHashKey), keyText);
  co_await store_.write(QString::fromLatin1(kIterationsKey), roundsText);
  // The store only logs a write it could not make: read all three back before calling it set.
  const std::optional<QString> savedSalt = co_await readValue(kSaltKey);
  const std::optional<QString> savedKey = co_await readValue(kHashKey);
  const std::optional<QString> savedRounds = co_await readValue(kIterationsKey);
  // A missing value also differs from the text, so an entry that cannot be read counts as not
  // saved, and the cache is left as it was.
  if (savedSalt != saltText || savedKey != keyText || savedRounds != roundsText) {
    throw StorageError(AppErrorCode::storageFailure, QStringLiteral("保险箱密码没有保存成功"));
  }
  if (!*alive) co_return;
  cachedHasPassword_ = true;
  log_.info(QStringLiteral("vault password set"), {{"iterations", rounds}});
}

QCoro::Task<Result<void>> VaultPasswordService::setPassword(QString password) {
  auto job = runGuarded([this, password]() { return setOrThrow(password); });
  Result<void> result = co_await std::move(job);
  if (result.isFailure()) log_.warning(QStringLiteral("set vault password failed"), {}, result.error());
  co_return result;
}

QCoro::Task<bool> VaultPasswordService::verifyOrThrow(QString password) {
  const std::optional<QString> saltText = co_await readValue(kSaltKey);
  const std::optional<QString> keyText = co_await readValue(kHashKey);
  if (!saltText || saltText->isEmpty() || !keyText || keyText->isEmpty()) {
    throw VaultError(AppErrorCode::vaultPasswordNotSet, QStringLiteral("还没有设置保险箱密码"));
  }
  const std::optional<QString> roundsText = co_await readValue(kIterationsKey);
  // Used when the record has no round count at all; an entry that is present but is not a number
  // within the limits is treated as damaged instead.
  int rounds = kUnrecordedIterations;
  if (roundsText) {
    bool ok = false;
    const qint64 stored = roundsText->toLongLong(&ok);
    if (!ok || stored < kMinIterations || stored > kMaxIterations) {
      throw StorageError(AppErrorCode::storageFailure, QStringLiteral("保险箱密码记录已损坏"));
    }
    rounds = int(stored);
  }
  const auto decode = [](const QString &text) {
    // Without the abort option Qt would skip illegal characters and return other bytes, and a
    // damaged record would look like a wrong password.
    return QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  };
  const auto salt = decode(*saltText);
  const auto stored = decode(*keyText);
  if (!salt || !stored || salt.decoded.isEmpty() || stored.decoded.isEmpty()) {
    throw StorageError(AppErrorCode::storageFailure, QStringLiteral("保险箱密码记录已损坏"));
  }
  const QByteArray key = co_await derive(rounds, password, salt.decoded);
  // A wrong password is an ordinary false, not a failure; a failure means there is no password,
  // the record is damaged or the derivation failed.
  co_return constantTimeEquals(stored.decoded, key);
}

QCoro::Task<Result<bool>> VaultPasswordService::verify(QString password) {
  auto job = runGuarded([this, password]() { return verifyOrThrow(password); });
  Result<bool> result = co_await std::move(job);
  if (result.isFailure()) log_.info(QStringLiteral("vault password verify failed"), {}, result.error());
  co_return result;
}

QCoro::Task<void> VaultPasswordService::changeOrThrow(QString current, QString next) {
  // The current password is checked first, so nothing is written unless it fits, and a wrong one
  // is reported even when the new password is too short.
  const Result<bool> verified = co_await verify(current);
  if (verified.isFailure()) verified.error()->raise();
  if (!verified.value()) {
    throw VaultError(AppErrorCode::vaultPasswordInvalid, QStringLiteral("当前密码不正确"));
  }
  const Result<void> set = co_await setPassword(next);
  if (set.isFailure()) set.error()->raise();
}

QCoro::Task<Result<void>> VaultPasswordService::changePassword(QString current, QString next) {
  auto job = runGuarded([this, current, next]() { return changeOrThrow(current, next); });
  Result<void> result = co_await std::move(job);
  if (result.isFailure()) log_.warning(QStringLiteral("change vault password failed"), {}, result.error());
  co_return result;
}

}  // namespace ovra
