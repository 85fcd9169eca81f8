/*
 * Checks how secrets are kept on disk and in memory, how a failing backend behaves, and how one
 * backend is chosen per installation. The file store tests write through one store object and read
 * through a second one on the same directory, so the answers have to come from the files. The
 * failure tests swap in a capturing log sink first and put the logger back before they inspect the
 * records. The factory tests open the same directory twice with probes that disagree, to show that
 * the first choice holds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/capturing_log_sink.h"
#include "app/core/net/encrypted_file_secure_store.h"
#include "app/core/net/keychain_secure_store.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/secure_store_factory.h"
#include "support/fake_service/await_task.h"

namespace ovra {
namespace {

using testing::awaitTask;

// Mode 0600. The tests compare for equality, so an extra group, other or execute bit fails as
// surely as a missing owner bit.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions permissionsOf(const QString &path) {
  // Qt reports the owner bits twice (user and owner); compare the owner, group and other bits only.
  return QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

TEST(EncryptedFileSecureStoreTest, SecretsSurviveARestartInPrivateEncryptedFiles) {
  QTemporaryDir dir;
  const QString secret = QStringLiteral("tok-secret-value-123");
  {
    EncryptedFileSecureStore store(dir.path());
    awaitTask(store.write(QStringLiteral("auth_token"), secret));
    awaitTask(store.write(QStringLiteral("device_id"), QStringLiteral("dev-1")));
    // Removing an entry has to reach the disk too: the reopened store must not find device_id
    // again.
    awaitTask(store.remove(QStringLiteral("device_id")));
  }
  // The first store is destroyed at the end of the block above, so nothing it held in memory can
  // answer these reads.
  EncryptedFileSecureStore reopened(dir.path());
  EXPECT_EQ(awaitTask(reopened.read(QStringLiteral("auth_token"))), std::optional<QString>(secret));
  EXPECT_EQ(awaitTask(reopened.read(QStringLiteral("device_id"))), std::nullopt);

  for (const QString &path : {reopened.dataFilePath(), reopened.keyFilePath()})
    EXPECT_EQ(permissionsOf(path), kOwnerOnly) << path.toStdString();
  QFile data(reopened.dataFilePath());
  ASSERT_TRUE(data.open(QIODevice::ReadOnly));
  // Searches for the UTF-8 bytes of the secret, which would show up here if the value were stored
  // as plain text.
  EXPECT_FALSE(data.readAll().contains(secret.toUtf8()));
  // No temporary file may remain beside the data file once the writes are done.
  EXPECT_FALSE(QFile::exists(reopened.dataFilePath() + QStringLiteral(".tmp")));
}

TEST(EncryptedFileSecureStoreTest, AnAlteredFileIsNeitherReadNorOverwritten) {
  QTemporaryDir dir;
  {
    EncryptedFileSecureStore store(dir.path());
    awaitTask(store.write(QStringLiteral("auth_token"), QStringLiteral("t1")));
  }
  QFile data(QDir(dir.path()).filePath(QLatin1String(EncryptedFileSecureStore::kDataFileName)));
  ASSERT_TRUE(data.open(QIODevice::ReadWrite));
  QByteArray bytes = data.readAll();
  // XOR with a non-zero mask always changes the byte, whatever it was, and keeps the file length
  // the same.
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
  // readAll() left the position at the end; without going back to the start, the write would
  // append a second copy instead of replacing the content.
  data.seek(0);
  data.write(bytes);
  data.close();

  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {sink});
  // A new store, opened after the change, so that it meets the altered bytes rather than anything
  // loaded earlier.
  EncryptedFileSecureStore store(dir.path());
  EXPECT_EQ(awaitTask(store.read(QStringLiteral("auth_token"))), std::nullopt);
  awaitTask(store.write(QStringLiteral("auth_token"), QStringLiteral("t2")));
  AppLogger::configure(LogLevel::info, {});

  ASSERT_TRUE(data.open(QIODevice::ReadOnly));
  // The failed write left the altered file byte for byte as it was; "t2" did not replace it with a
  // fresh store.
  EXPECT_EQ(data.readAll(), bytes);
  // Exactly one, from the read() call: the write that could not open the file reports itself as a
  // write failure and adds no second read record.
  EXPECT_EQ(sink->find(QStringLiteral("secure read failed")).size(), 1u);
  const auto writeFailed = sink->find(QStringLiteral("secure write failed"));
  ASSERT_EQ(writeFailed.size(), 1u);
  EXPECT_TRUE(writeFailed[0].data.contains("key"));
}

TEST(EncryptedFileSecureStoreTest, SealedDataOpensOnlyWithItsKey) {
  const QByteArray key(32, 'k');
  const QByteArray sealed = secure_file::encrypt(key, "hello");
  EXPECT_EQ(secure_file::decrypt(key, sealed), QByteArray("hello"));
  // A wrong key raises an error instead of returning garbage, and so does data cut to its first 10
  // bytes.
  EXPECT_THROW(secure_file::decrypt(QByteArray(32, 'x'), sealed), std::runtime_error);
  EXPECT_THROW(secure_file::decrypt(key, sealed.left(10)), std::runtime_error);
  EXPECT_NE(secure_file::encrypt(key, "hello"), sealed);  // a fresh nonce every time
}

TEST(SecureStoreTest, AFailingBackendNeverRaisesAndLogsOnlyTheKey) {
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {sink});
  MemorySecureStore store;
  // Stored while the backend still works, so the later nullopt comes from the failure and not from
  // a missing entry.
  awaitTask(store.write(QStringLiteral("auth_token"), QStringLiteral("keep-me-secret")));
  store.setFailing(true);
  EXPECT_EQ(awaitTask(store.read(QStringLiteral("auth_token"))), std::nullopt);
  awaitTask(store.write(QStringLiteral("auth_token"), QStringLiteral("keep-me-secret-2")));
  awaitTask(store.remove(QStringLiteral("auth_token")));
  AppLogger::configure(LogLevel::info, {});

  for (const char *message : {"secure read failed", "secure write failed", "secure delete failed"}) {
    const auto records = sink->find(QString::fromLatin1(message), QStringLiteral("secure.store"));
    ASSERT_EQ(records.size(), 1u) << message;
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_TRUE(records[0].data.contains("key"));
  }
  // "keep-me-secret" is also the start of the second value, so one search covers both secrets.
  for (const LogRecord &record : sink->records())
    EXPECT_FALSE(QString::fromStdString(record.data.dump()).contains(QStringLiteral("keep-me-secret")));
}

TEST(SecureStoreFactoryTest, ChoosesOncePerInstallationAndRemembersTheChoice) {
  const struct {
    const char *name;
    bool keychainAnswers;
    const char *backend;
  } cases[] = {{"no secret service", false, "file"}, {"secret service answers", true, "keychain"}};
  for (const auto &c : cases) {
    // Each case needs its own directory, since a marker left by the first case would settle the
    // choice for the second.
    QTemporaryDir dir;
    int probes = 0;
    const bool answers = c.keychainAnswers;
    // Counts at the moment of the call, then passes the answer as a parameter to a captureless
    // coroutine, so the coroutine does not depend on the lambda's captures staying alive.
    auto probe = [&probes, answers]() -> QCoro::Task<bool> {
      ++probes;
      return [](bool value) -> QCoro::Task<bool> { co_return value; }(answers);
    };
    auto first = awaitTask(SecureStoreFactory::open(dir.path(), probe));
    EXPECT_EQ(first->backendName(), QString::fromLatin1(c.backend)) << c.name;
    const QString marker = QDir(dir.path()).filePath(QLatin1String(SecureStoreFactory::kMarkerFileName));
    QFile markerFile(marker);
    ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly)) << c.name;
    // The marker holds the bare backend name; even a trailing newline would fail this comparison.
    EXPECT_EQ(markerFile.readAll(), QByteArray(c.backend)) << c.name;

    // Later starts keep the store even when the desktop now answers differently.
    auto again = awaitTask(SecureStoreFactory::open(dir.path(), [&probes, answers]() -> QCoro::Task<bool> {
      ++probes;
      return [](bool value) -> QCoro::Task<bool> { co_return value; }(!answers);
    }));
    EXPECT_EQ(again->backendName(), QString::fromLatin1(c.backend)) << c.name;
    // The first open asked once and the second not at all; a second probe would make this 2.
    EXPECT_EQ(probes, 1) << c.name;
  }
}

TEST(SecureStoreFactoryTest, TheRealProbeAnswersWithinItsLimit) {
  // A keyring that never answers must not hold the start-up: the probe gives up after its limit.
  // (awaitTask aborts the run if the probe did not finish at all.)
  const bool answered =
      awaitTask(KeychainSecureStore::probe(QStringLiteral("OrvaneTest"), std::chrono::milliseconds(300)));
  // Whether a keyring answers depends on the machine, so either result passes; finishing is what
  // counts.
  Q_UNUSED(answered);
}

}  // namespace
}  // namespace ovra
