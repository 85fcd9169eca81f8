/*
 * Writes files of chosen sizes into a temporary folder and compares their SHA-256 hex digests with
 * published values or with Qt's own hash, then checks that unreadable paths give no digest.
 */
#include "app/core/file_digest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
  const QString path = QDir(dir.path()).filePath(name);
  QFile file(path);
  // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a path.
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  // The file closes as it goes out of scope here, so its buffered bytes are on disk before the
  // digest reads them.
  return path;
}

TEST(FileDigestTest, KnownVectorsAndReadsAcrossChunkBoundaries) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(sha256OfFile(writeFile(dir, QStringLiteral("empty"), {})),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(sha256OfFile(writeFile(dir, QStringLiteral("abc"), QByteArrayLiteral("abc"))),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // One million "a": the standard long vector, just under one read; then a file of several reads
  // that ends inside one, checked against Qt's own digest.
  EXPECT_EQ(sha256OfFile(writeFile(dir, QStringLiteral("million"), QByteArray(1000000, 'a'))),
            QStringLiteral("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
  QByteArray large(3 * (1 << 20) + 17, Qt::Uninitialized);
  // A fixed pattern (7, 138, 13, ...) gives the same bytes on each run.
  for (int i = 0; i < large.size(); ++i) large[i] = char((i * 131 + 7) & 0xff);
  EXPECT_EQ(sha256OfFile(writeFile(dir, QStringLiteral("large"), large)),
            QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex()));
}

TEST(FileDigestTest, UnreadablePathsGiveNone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // An unreadable path must stay distinct from an empty file, which has a digest of its own.
  EXPECT_EQ(sha256OfFile(QDir(dir.path()).filePath(QStringLiteral("missing"))), std::nullopt);
  EXPECT_EQ(sha256OfFile(dir.path()), std::nullopt);  // a folder
}

}  // namespace
}  // namespace ovra
