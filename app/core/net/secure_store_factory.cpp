/*
 * Decides which SecureStore the app gets. A marker file naming a backend wins; otherwise a probe
 * of the secret service decides, and its answer is written to the marker for later starts. The
 * store object is built last, from the backend name alone.
 */
#include "app/core/net/secure_store_factory.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/core/net/encrypted_file_secure_store.h"
#include "app/core/net/keychain_secure_store.h"
#include "app/core/net/net_log.h"

namespace ovra {

namespace {

const QString kKeychainBackend = QStringLiteral("keychain");
const QString kFileBackend = QStringLiteral("file");

// A missing or unreadable file gives an empty string, which open() treats like an unknown name.
// Trimming lets "keychain" followed by a newline still match.
QString readMarker(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

}  // namespace

QString SecureStoreFactory::defaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QCoro::Task<std::unique_ptr<SecureStore>> SecureStoreFactory::open(QString configFolder, Probe probe) {
  const NetLogger log(QStringLiteral("secure.store"));
  QDir().mkpath(configFolder);
  const QString markerPath = QDir(configFolder).filePath(QLatin1String(kMarkerFileName));
  QString backend = readMarker(markerPath);
  // Only these two exact names count; other text, such as "memory", leads to a new probe and a
  // rewritten marker.
  bool remembered = backend == kKeychainBackend || backend == kFileBackend;

  if (!remembered) {
    bool keychainAnswers = false;
    try {
      // No co_await inside ?: — g++ 12 destroys its temporaries twice.
      if (probe)
        keychainAnswers = co_await probe();
      else
        keychainAnswers = co_await KeychainSecureStore::probe(QStringLiteral("Orvane"), kProbeLimit);
    } catch (...) {
      // A probe that throws counts as no answer, so the file backend is taken.
      keychainAnswers = false;
    }
    backend = keychainAnswers ? kKeychainBackend : kFileBackend;
    try {
      secure_file::writePrivateFile(markerPath, backend.toUtf8());
    } catch (const std::exception &) {
      // Not fatal: the next start probes again, which gives the same answer on the same desktop.
      log.warning(QStringLiteral("secure store marker not written"), JsonMap{{"backend", backend}});
    }
  }

  log.info(QStringLiteral("secure store backend chosen"), JsonMap{{"backend", backend}, {"remembered", remembered}});
  if (backend == kKeychainBackend) co_return std::make_unique<KeychainSecureStore>();
  co_return std::make_unique<EncryptedFileSecureStore>(configFolder);
}

}  // namespace ovra
