/*
 * Each secret operation first awaits backend(), then forwards to the store it returns. backend()
 * hands out the store already held in the shared Opened record, or runs open() through m_opening,
 * which fills that record; backendName() reads the same record without starting an opening.
 */
#include "app/core/container/deferred_secure_store.h"

#include <stdexcept>

namespace ovra {

DeferredSecureStore::DeferredSecureStore(Opener opener) : m_opener(std::move(opener)) {}

QString DeferredSecureStore::backendName() const {
  if (m_opened->backend) return m_opened->backend->backendName();
  return QStringLiteral("pending");
}

QCoro::Task<std::shared_ptr<SecureStore>> DeferredSecureStore::open(Opener opener, std::shared_ptr<Opened> opened) {
  std::unique_ptr<SecureStore> store = co_await opener();
  // A null store becomes an exception before the record is touched, so m_opened stays empty and
  // backendName() goes on answering "pending".
  if (!store) throw std::runtime_error("secure store backend missing");
  opened->backend = std::move(store);
  co_return std::shared_ptr<SecureStore>(opened->backend);
}

QCoro::Task<std::shared_ptr<SecureStore>> DeferredSecureStore::backend() {
  if (m_opened->backend) co_return std::shared_ptr<SecureStore>(m_opened->backend);
  // Named first: g++ 12 mishandles a capturing lambda temporary inside a co_await expression.
  auto start = [this] { return open(m_opener, m_opened); };
  auto joined = m_opening.run(start);
  std::shared_ptr<SecureStore> store = co_await std::move(joined);
  co_return store;
}

QCoro::Task<std::optional<QString>> DeferredSecureStore::readSecret(QString key) {
  // This local shared_ptr keeps the backend alive while the read below is suspended, even if this
  // object is destroyed meanwhile.
  const std::shared_ptr<SecureStore> store = co_await backend();
  std::optional<QString> value = co_await store->read(std::move(key));
  co_return value;
}

QCoro::Task<> DeferredSecureStore::writeSecret(QString key, QString value) {
  const std::shared_ptr<SecureStore> store = co_await backend();
  co_await store->write(std::move(key), std::move(value));
}

QCoro::Task<> DeferredSecureStore::removeSecret(QString key) {
  const std::shared_ptr<SecureStore> store = co_await backend();
  co_await store->remove(std::move(key));
}

}  // namespace ovra
