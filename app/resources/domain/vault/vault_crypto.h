#pragma once
// The key derivation behind the device's vault password: PBKDF2 with HMAC-SHA-256 and one 32-byte block,
// a comparison that takes the same time wherever two keys differ, and fresh salts.

#include <QByteArray>

namespace ovra {

inline constexpr int kVaultKeyBytes = 32;
inline constexpr int kVaultSaltBytes = 16;

// PBKDF2-HMAC-SHA-256 with a 32-byte output. Fewer than 1 iteration throws VaultError
// vaultPasswordTooShort "密码派生迭代次数不合法".
QByteArray pbkdf2HmacSha256(int iterations, const QByteArray &password, const QByteArray &salt);

// Equal length and equal bytes, looking at every byte whatever the earlier ones were.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// 16 bytes from the system's cryptographic random source; throws StorageError when it has none.
QByteArray randomVaultSalt();

}  // namespace ovra
