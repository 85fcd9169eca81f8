#pragma once

#include <chrono>

#include "app/core/net/secure_store.h"

namespace ovra {

// Secrets in the desktop's secret service through QtKeychain, one entry per key under one service name.
class KeychainSecureStore final : public SecureStore {
 public:
  explicit KeychainSecureStore(QString serviceName = QStringLiteral("Orvane"));

  QString backendName() const override { return QStringLiteral("keychain"); }

  // Whether a secret service answers within `limit`. A locked keyring can wait for a password prompt
  // for ever, so the start-up must never wait longer than this; no service at all fails in milliseconds.
  static QCoro::Task<bool> probe(QString serviceName, std::chrono::milliseconds limit);

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override;
  QCoro::Task<> writeSecret(QString key, QString value) override;
  QCoro::Task<> removeSecret(QString key) override;

 private:
  QString m_service;
};

}  // namespace ovra
