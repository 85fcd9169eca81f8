/*
 * Keeps a map of secrets in memory and mirrors it to one AES-256-GCM sealed file, with the key in
 * a second file. Each secret operation calls ensureLoaded first, which reads both files once or
 * creates a key on first use. Reads are answered from the map; a write or removal changes the map,
 * has persist rewrite the whole file, and undoes the change if that throws. The functions in
 * secure_file do the sealing and the file replacement and keep no state.
 */
#include "app/core/net/encrypted_file_secure_store.h"
#include "app/core/json_decode.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

namespace ovra {

namespace secure_file {

namespace {

// A sealed file is laid out as magic, nonce, tag and ciphertext. The first three take 4 + 12 + 16
// = 32 bytes, so 10 bytes of plain text give a file of 42 bytes.
constexpr char kMagic[] = "OVS1";
constexpr int kMagicSize = 4;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw std::runtime_error("cipher context unavailable");
  return context;
}

}  // namespace

QByteArray encrypt(const QByteArray &key, const QByteArray &plain) {
  if (key.size() != kKeySize) throw std::runtime_error("bad key size");
  // GCM must not use the same nonce twice under one key, so each call draws a fresh random one.
  QByteArray nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1)
    throw std::runtime_error("no random bytes");
  auto context = newContext();
  QByteArray cipher(plain.size() + 16, '\0');
  int length = 0;
  int total = 0;
  const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
  const auto *nonceBytes = reinterpret_cast<const unsigned char *>(nonce.constData());
  // The update with a null output buffer feeds in the magic as additional authenticated data: it
  // is not encrypted, but the tag covers it. decrypt must feed the same bytes at the same point or
  // the tag check fails.
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes, nonceBytes) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(kMagic), kMagicSize) !=
          1 ||
      EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(cipher.data()), &length,
                        reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1)
    throw std::runtime_error("encryption failed");
  total = length;
  if (EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(cipher.data()) + total, &length) != 1)
    throw std::runtime_error("encryption failed");
  total += length;
  cipher.resize(total);
  // The tag can be read only after EVP_EncryptFinal_ex has run.
  QByteArray tag(kTagSize, '\0');
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
    throw std::runtime_error("encryption failed");
  return QByteArray(kMagic, kMagicSize) + nonce + tag + cipher;
}

QByteArray decrypt(const QByteArray &key, const QByteArray &sealed) {
  if (key.size() != kKeySize) throw std::runtime_error("bad key size");
  // Input too short for the three fixed parts is rejected before it is sliced. Exactly 32 bytes is
  // allowed and stands for an empty plain text.
  if (sealed.size() < kMagicSize + kNonceSize + kTagSize || !sealed.startsWith(kMagic))
    throw std::runtime_error("not a secure store file");
  const QByteArray nonce = sealed.mid(kMagicSize, kNonceSize);
  QByteArray tag = sealed.mid(kMagicSize + kNonceSize, kTagSize);
  const QByteArray cipher = sealed.mid(kMagicSize + kNonceSize + kTagSize);
  auto context = newContext();
  QByteArray plain(cipher.size() + 16, '\0');
  int length = 0;
  int total = 0;
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr,
                         reinterpret_cast<const unsigned char *>(key.constData()),
                         reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(kMagic), kMagicSize) !=
          1 ||
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                        reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) != 1)
    throw std::runtime_error("decryption failed");
  total = length;
  // The plain bytes are unverified until EVP_DecryptFinal_ex has compared the tag, which has to be
  // set before that call. A mismatch throws, so unverified bytes do not reach the caller.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &length) != 1)
    throw std::runtime_error("secure store file altered or key mismatch");
  total += length;
  plain.resize(total);
  return plain;
}

void writePrivateFile(const QString &path, const QByteArray &bytes) {
  const QString temporary = path + QStringLiteral(".tmp");
  {
    // The inner scope closes the file before it is renamed.
    QFile file(temporary);
    // The permissions passed to open take effect only when it creates the file, so a leftover
    // temporary with other permissions has to go first.
    file.remove();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      throw std::runtime_error("cannot create " + temporary.toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.remove();
      throw std::runtime_error("cannot write " + temporary.toStdString());
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary.toStdString(), path.toStdString(), error);
  if (error) {
    QFile::remove(temporary);
    throw std::runtime_error("cannot replace " + path.toStdString());
  }
}

}  // namespace secure_file

EncryptedFileSecureStore::EncryptedFileSecureStore(QString folder) : m_folder(std::move(folder)) {}

QString EncryptedFileSecureStore::dataFilePath() const { return QDir(m_folder).filePath(QLatin1String(kDataFileName)); }

QString EncryptedFileSecureStore::keyFilePath() const { return QDir(m_folder).filePath(QLatin1String(kKeyFileName)); }

void EncryptedFileSecureStore::ensureLoaded() {
  // m_loaded is set only at the two successful ends, so after a failure the next operation tries
  // the whole load again.
  if (m_loaded) return;
  if (!QDir().mkpath(m_folder)) throw std::runtime_error("cannot create the secure store folder");
  QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QFile keyFile(keyFilePath());
  QFile dataFile(dataFilePath());
  if (!keyFile.exists()) {
    // Without the key an existing data file is unreadable; refuse rather than overwrite it.
    if (dataFile.exists()) throw std::runtime_error("secure store key missing");
    QByteArray key(secure_file::kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
      throw std::runtime_error("no random bytes");
    // The key must be on disk before it is used: if this throws, m_key is not set, and no data
    // gets sealed with a key that was never saved.
    secure_file::writePrivateFile(keyFilePath(), key);
    m_key = key;
    m_loaded = true;
    return;
  }
  if (!keyFile.open(QIODevice::ReadOnly)) throw std::runtime_error("secure store key unreadable");
  m_key = keyFile.readAll();
  if (m_key.size() != secure_file::kKeySize) throw std::runtime_error("secure store key damaged");

  // Entries are gathered in a local map so that a damaged file leaves m_entries untouched. A value
  // that is not a string is skipped.
  QHash<QString, QString> entries;
  if (dataFile.exists()) {
    if (!dataFile.open(QIODevice::ReadOnly)) throw std::runtime_error("secure store file unreadable");
    const QByteArray plain = secure_file::decrypt(m_key, dataFile.readAll());
    const auto json = decodeJson(std::string_view(plain.constData(), plain.size()));
    if (!json.is_object()) throw std::runtime_error("secure store file damaged");
    for (const auto &[name, value] : json.items()) {
      if (value.is_string())
        entries.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
    }
  }
  m_entries = std::move(entries);
  m_loaded = true;
}

// Needs ensureLoaded to have set m_key. The whole map is written each time, and an empty one still
// gives a file, holding a sealed empty object.
void EncryptedFileSecureStore::persist() {
  nlohmann::json json = nlohmann::json::object();
  for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
    json[it.key().toStdString()] = it.value().toStdString();
  const std::string plain = json.dump();
  secure_file::writePrivateFile(dataFilePath(), secure_file::encrypt(m_key, QByteArray::fromStdString(plain)));
}

QCoro::Task<std::optional<QString>> EncryptedFileSecureStore::readSecret(QString key) {
  ensureLoaded();
  const auto it = m_entries.constFind(key);
  std::optional<QString> value;
  // An absent key gives an empty optional, while a stored empty text gives an optional that holds
  // an empty string.
  if (it != m_entries.constEnd()) value = *it;
  co_return value;
}

QCoro::Task<> EncryptedFileSecureStore::writeSecret(QString key, QString value) {
  ensureLoaded();
  const auto previous = m_entries.constFind(key);
  // The old value is copied out because the insert below may invalidate the iterator.
  const std::optional<QString> old =
      previous == m_entries.constEnd() ? std::nullopt : std::optional<QString>(*previous);
  m_entries.insert(key, value);
  try {
    persist();
  } catch (...) {
    // Keep memory in step with the file: the failed write must not look stored.
    if (old)
      m_entries.insert(key, *old);
    else
      m_entries.remove(key);
    throw;
  }
  co_return;
}

QCoro::Task<> EncryptedFileSecureStore::removeSecret(QString key) {
  ensureLoaded();
  const auto previous = m_entries.constFind(key);
  // An absent key counts as removed, so nothing is written to disk.
  if (previous == m_entries.constEnd()) co_return;
  const QString old = *previous;
  m_entries.remove(key);
  try {
    persist();
  } catch (...) {
    m_entries.insert(key, old);
    throw;
  }
  co_return;
}

}  // namespace ovra
