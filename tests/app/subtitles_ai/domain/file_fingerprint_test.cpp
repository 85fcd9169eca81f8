/*
 * Checks which parts of a file its fingerprint depends on, through both the task and the direct
 * call.
 */
#include "app/subtitles_ai/domain/file_fingerprint.h"

#include "support/fake_service/await_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(FileFingerprint, HashesSizeHeadAndTail) {
  QTemporaryDir dir;
  // The size is part of the file name, so files of different sizes can exist side by side.
  auto zeros = [&](qint64 size) {
    const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, '\0'));
    return path;
  };
  EXPECT_EQ(testing::awaitTask(fileFingerprint(zeros(0))),
            QStringLiteral("f78a3dcd4dde172bc9fd1bc977e7e5a32b2d25ffdd3de0041933e9a900122c18"));
  // One byte over 2 MiB, just beyond the range where the head alone counts.
  EXPECT_EQ(fileFingerprintNow(zeros(2 * 1024 * 1024 + 1)),
            QStringLiteral("a74d722744bbe6dfe580fd48763cf9f5b56d96b8893b610955fa23cb8dd26544"));
  // Between 1 and 2 MiB only the head counts: a change past the first MiB goes unseen, the size does not.
  const QString a = zeros(1536 * 1024);
  QFile edit(a);
  ASSERT_TRUE(edit.open(QIODevice::ReadWrite));
  const QString before = fileFingerprintNow(a);
  edit.seek(1200 * 1024);
  edit.write("x");
  // Closing writes out the buffered byte; without it the next check could pass on an unchanged
  // file.
  edit.close();
  EXPECT_EQ(fileFingerprintNow(a), before);
  EXPECT_NE(fileFingerprintNow(zeros(1536 * 1024 + 1)), before);
  EXPECT_THROW(testing::awaitTask(fileFingerprint(dir.filePath(QStringLiteral("missing")))), std::runtime_error);
}

}  // namespace
}  // namespace ovra
