/*
 * Builds a file's identity from its size and at most 2 MiB of its content, so the cost stays the
 * same for large files. The synchronous version does the reading and throws on failure; the
 * coroutine runs it on the thread pool and rethrows the same exception to its awaiter.
 */
#include "app/subtitles_ai/domain/file_fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace ovra {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

void feed(QCryptographicHash &hash, QFile &file, qint64 from, qint64 count) {
  if (!file.seek(from)) {
    throw std::runtime_error("cannot seek in " + file.fileName().toStdString());
  }
  while (count > 0) {
    const QByteArray chunk = file.read(std::min<qint64>(count, 256 * 1024));
    // An empty read means the end of the file or an error; both throw, so a file that shrinks
    // meanwhile yields no fingerprint of partial content.
    if (chunk.isEmpty()) {
      throw std::runtime_error("cannot read " + file.fileName().toStdString());
    }
    hash.addData(chunk);
    count -= chunk.size();
  }
}

}  // namespace

QString fileFingerprintNow(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  const qint64 n = file.size();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArray("size:") + QByteArray::number(n) + ";");
  if (n > 0) {
    feed(hash, file, 0, std::min(n, kMiB));
  }
  // Above 2 MiB the tail starts after the first MiB, so the two ranges do not overlap: at 5 MiB it
  // starts at 4 MiB.
  if (n > 2 * kMiB) {
    feed(hash, file, n - kMiB, kMiB);
  }
  return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<QString> fileFingerprint(QString path) {
  // The pool would wrap a failure in its own exception type: carry it across as it was thrown.
  struct Outcome {
    QString value;
    std::exception_ptr error;
  };
  QFuture<Outcome> future = QtConcurrent::run([path] {
    try {
      return Outcome{fileFingerprintNow(path), nullptr};
    } catch (...) {
      return Outcome{QString(), std::current_exception()};
    }
  });
  const Outcome outcome = co_await future;
  if (outcome.error) {
    std::rethrow_exception(outcome.error);
  }
  co_return outcome.value;
}

}  // namespace ovra
