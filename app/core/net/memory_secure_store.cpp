/*
 * Keeps secrets in a hash and checks the failure flag first in each operation, so a failing store
 * throws before it reads, counts or changes anything.
 */
#include "app/core/net/memory_secure_store.h"

#include <stdexcept>

namespace ovra {

void MemorySecureStore::throwIfFailing() const {
  if (m_failing) throw std::runtime_error("secure store unavailable");
}

QCoro::Task<std::optional<QString>> MemorySecureStore::readSecret(QString key) {
  throwIfFailing();
  const auto it = m_entries.constFind(key);
  std::optional<QString> value;
  if (it != m_entries.constEnd()) value = *it;
  co_return value;
}

QCoro::Task<> MemorySecureStore::writeSecret(QString key, QString value) {
  throwIfFailing();
  // Counts writes, not keys: writing one key twice gives 2 with a single entry.
  ++m_writes;
  m_entries.insert(key, value);
  co_return;
}

QCoro::Task<> MemorySecureStore::removeSecret(QString key) {
  throwIfFailing();
  m_entries.remove(key);
  co_return;
}

}  // namespace ovra
