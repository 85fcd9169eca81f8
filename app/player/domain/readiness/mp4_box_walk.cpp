/*
 * Finds where the "moov" box of a possibly unfinished file lies and whether a range has been
 * written. findMoov hops from box header to box header through readAt without reading the
 * payloads; hasUnwrittenRun reads the whole range it is given. Failures to seek or read surface as
 * exceptions, while short data is an ordinary answer.
 */
#include "app/player/domain/readiness/mp4_box_walk.h"

#include <QFileDevice>

#include <stdexcept>

namespace ovra {

namespace {

constexpr int kMaxBoxes = 64;
constexpr qint64 kChunkBytes = 262144;
constexpr int kUnwrittenRun = 4096;

// The cast to quint8 keeps a byte of 0x80 or more from being sign-extended. The range must lie
// inside bytes; 00 00 01 00 gives 256.
quint64 bigEndian(const QByteArray &bytes, int from, int count) {
  quint64 value = 0;
  for (int i = from; i < from + count; ++i) {
    value = (value << 8) | quint8(bytes[i]);
  }
  return value;
}

bool allZero(const QByteArray &bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

QByteArray readAt(QFileDevice &file, quint64 offset, qint64 count) {
  // The limit is tested before the cast, since a larger offset would turn negative.
  if (offset > quint64(std::numeric_limits<qint64>::max()) || !file.seek(qint64(offset))) {
    throw std::runtime_error("seek failed: " + file.errorString().toStdString());
  }
  QByteArray bytes = file.read(count);
  if (bytes.isNull() && file.error() != QFileDevice::NoError) {
    throw std::runtime_error("read failed: " + file.errorString().toStdString());
  }
  return bytes;
}

MoovSearchResult findMoov(QFileDevice &file, quint64 fileLength) {
  quint64 offset = 0;
  for (int box = 0; box < kMaxBoxes && offset < fileLength; ++box) {
    const QByteArray header = readAt(file, offset, 16);
    if (header.size() < 8 || allZero(header, 8)) {
      return MoovSearchResult::notFound();
    }
    quint64 size = bigEndian(header, 0, 4);
    const QByteArray type = header.mid(4, 4);
    quint64 headerLength = 8;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long.
    if (size == 1) {
      if (header.size() < 16) {
        return MoovSearchResult::notFound();
      }
      size = bigEndian(header, 8, 8);
      headerLength = 16;
    }
    if (size == 0) {
      return MoovSearchResult::notFound();
    }
    // A step shorter than the header would land inside the same box, so a size of 5 is malformed.
    if (size < headerLength) {
      return MoovSearchResult::malformed();
    }
    // Tested before the length check, so a moov that runs past the present end is still found; the
    // caller has to compare its size with the file.
    if (type == "moov") {
      return MoovSearchResult::found(offset, size);
    }
    // Compared against what is left, so a size near 2^64 cannot wrap the offset around.
    if (size >= fileLength - offset) {
      return MoovSearchResult::notFound();
    }
    offset += size;
  }
  return MoovSearchResult::notFound();
}

bool hasUnwrittenRun(QFileDevice &file, quint64 offset, quint64 size) {
  // The count carries over from chunk to chunk: 3000 zeros at the end of one and 1096 at the start
  // of the next make a full run.
  int zeros = 0;
  quint64 done = 0;
  while (done < size) {
    const qint64 want = qint64(std::min<quint64>(kChunkBytes, size - done));
    const QByteArray chunk = readAt(file, offset + done, want);
    if (chunk.isEmpty()) {
      return true;
    }
    for (const char byte : chunk) {
      zeros = byte == 0 ? zeros + 1 : 0;
      if (zeros >= kUnwrittenRun) {
        return true;
      }
    }
    done += quint64(chunk.size());
  }
  return false;
}

bool isMp4Family(const QString &fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0 || dot == fileName.size() - 1) {
    return false;
  }
  const QString extension = fileName.mid(dot + 1).toLower();
  return extension == QLatin1String("mp4") || extension == QLatin1String("m4v") || extension == QLatin1String("mov");
}

QString formatProbeWindow(qint64 bytes) {
  if (bytes < 1048576) {
    return QString::number(bytes / 1024) + QStringLiteral(" KiB");
  }
  if (bytes % 1048576 == 0) {
    return QString::number(bytes / 1048576) + QStringLiteral(" MiB");
  }
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

}  // namespace ovra
