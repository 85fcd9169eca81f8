#pragma once

#include <QHash>

#include "app/core/net/secure_store.h"

namespace ovra {

// Secrets in memory only: the store of tests. A test can make it fail to play a broken platform store.
class MemorySecureStore final : public SecureStore {
 public:
  QString backendName() const override { return QStringLiteral("memory"); }

  void setFailing(bool failing) { m_failing = failing; }
  const QHash<QString, QString> &entries() const { return m_entries; }
  int writeCount() const { return m_writes; }

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override;
  QCoro::Task<> writeSecret(QString key, QString value) override;
  QCoro::Task<> removeSecret(QString key) override;

 private:
  void throwIfFailing() const;

  QHash<QString, QString> m_entries;
  bool m_failing = false;
  int m_writes = 0;
};

}  // namespace ovra
