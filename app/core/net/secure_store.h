#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ovra {

// The protected key/value store of the app's secrets (tokens, device id, vault salt and hash, pending
// invite code). None of the public operations raises: a failing backend is logged with the key name only
// (never a value) and a read then gives none, so an unreadable store looks like "signed out".
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  QCoro::Task<std::optional<QString>> read(QString key);
  QCoro::Task<> write(QString key, QString value);
  QCoro::Task<> remove(QString key);

  // "keychain", "file" or "memory"; safe to log.
  virtual QString backendName() const = 0;

 protected:
  // Backends may throw; the public operations turn that into a log line.
  virtual QCoro::Task<std::optional<QString>> readSecret(QString key) = 0;
  virtual QCoro::Task<> writeSecret(QString key, QString value) = 0;
  virtual QCoro::Task<> removeSecret(QString key) = 0;
};

}  // namespace ovra
