/*
 * Wraps OpenSSL's key derivation and random source for the vault password, and compares keys. A
 * salt from randomVaultSalt goes into pbkdf2HmacSha256, and constantTimeEquals later checks a
 * newly derived key against a saved one. A failure reported by OpenSSL becomes an exception, so
 * the zero-filled buffer is not handed out as a key or salt.
 */
#include "app/resources/domain/vault/vault_crypto.h"

#include "app/core/app_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ovra {

QByteArray pbkdf2HmacSha256(int iterations, const QByteArray &password, const QByteArray &salt) {
  if (iterations < 1) {
    throw VaultError(AppErrorCode::vaultPasswordTooShort, QStringLiteral("密码派生迭代次数不合法"));
  }
  QByteArray key(kVaultKeyBytes, '\0');
  const int ok = PKCS5_PBKDF2_HMAC(
      password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
      int(salt.size()), iterations, EVP_sha256(), kVaultKeyBytes, reinterpret_cast<unsigned char *>(key.data()));
  if (ok != 1) throw StorageError(AppErrorCode::storageFailure, QStringLiteral("密码派生失败"));
  return key;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences pile up in diff: 0x41 against 0x43 sets 0x02, and later equal bytes cannot clear
  // it.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

QByteArray randomVaultSalt() {
  QByteArray salt(kVaultSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kVaultSaltBytes) != 1) {
    throw StorageError(AppErrorCode::storageFailure, QStringLiteral("无法生成随机盐值"));
  }
  return salt;
}

}  // namespace ovra
