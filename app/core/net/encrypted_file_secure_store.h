#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "app/core/net/secure_store.h"

namespace ovra {

// Secrets in one AES-256-GCM encrypted file (mode 0600) in the app's config folder, keyed by a random
// per-install key in a second 0600 file. Weaker than a desktop keyring (anyone who can read both files as
// this user can read the secrets) and used only where no secret service answers.
//
// The file is read once and cached; every write rewrites it through a temporary sibling and a rename.
// A file that cannot be decrypted is never overwritten: every operation then fails (and is logged).
class EncryptedFileSecureStore final : public SecureStore {
 public:
  static constexpr const char *kDataFileName = "secure_store.bin";
  static constexpr const char *kKeyFileName = "secure_store.key";

  explicit EncryptedFileSecureStore(QString folder);

  QString backendName() const override { return QStringLiteral("file"); }
  QString dataFilePath() const;
  QString keyFilePath() const;

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override;
  QCoro::Task<> writeSecret(QString key, QString value) override;
  QCoro::Task<> removeSecret(QString key) override;

 private:
  void ensureLoaded();
  void persist();

  QString m_folder;
  bool m_loaded = false;
  QByteArray m_key;
  QHash<QString, QString> m_entries;
};

// Exposed for the tests of the file format.
namespace secure_file {
QByteArray encrypt(const QByteArray &key, const QByteArray &plain);
// Throws std::runtime_error when the data was not made with this key or was altered.
QByteArray decrypt(const QByteArray &key, const QByteArray &sealed);
// Writes bytes to path with mode 0600 through a temporary sibling and an atomic rename.
void writePrivateFile(const QString &path, const QByteArray &bytes);
}  // namespace secure_file

}  // namespace ovra
