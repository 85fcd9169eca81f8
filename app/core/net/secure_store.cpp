/*
 * Puts a catch-all around the backend's virtual operations, so a backend exception ends here as a
 * warning. Callers of write and remove get no sign of the failure, and a failed read looks the
 * same as a missing key.
 */
#include "app/core/net/secure_store.h"

#include "app/core/net/net_log.h"

namespace ovra {

namespace {
const NetLogger &secureStoreLog() {
  static const NetLogger log(QStringLiteral("secure.store"));
  return log;
}
}  // namespace

// Only the key's name is ever logged, never a value.
QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
  try {
    // The co_await must stay inside the try: a coroutine's exception surfaces when its task is
    // awaited.
    co_return co_await readSecret(key);
  } catch (...) {
    secureStoreLog().warning(QStringLiteral("secure read failed"), JsonMap{{"key", key}}, std::current_exception());
  }
  co_return std::nullopt;
}

QCoro::Task<> SecureStore::write(QString key, QString value) {
  try {
    co_await writeSecret(key, value);
  } catch (...) {
    secureStoreLog().warning(QStringLiteral("secure write failed"), JsonMap{{"key", key}}, std::current_exception());
  }
}

QCoro::Task<> SecureStore::remove(QString key) {
  try {
    co_await removeSecret(key);
  } catch (...) {
    secureStoreLog().warning(QStringLiteral("secure delete failed"), JsonMap{{"key", key}}, std::current_exception());
  }
}

}  // namespace ovra
