#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QFileDevice;

namespace ovra {

// The outcome of the walk over an MP4 file's top-level boxes.
struct MoovSearchResult {
  enum class Kind { found, notFound, malformed };
  Kind kind = Kind::notFound;
  quint64 offset = 0;
  quint64 size = 0;

  static MoovSearchResult found(quint64 offset, quint64 size) { return {Kind::found, offset, size}; }
  static MoovSearchResult notFound() { return {}; }
  static MoovSearchResult malformed() { return {Kind::malformed}; }
};

// Reads up to count bytes at offset; fewer when the file is shorter. Throws std::runtime_error when
// the file cannot be positioned or read.
QByteArray readAt(QFileDevice &file, quint64 offset, qint64 count);

// Walks at most 64 top-level boxes from offset 0 while the offset stays inside the file's present length,
// looking for "moov". Box sizes are unsigned 32- or 64-bit values; a step that would pass the end ends
// the walk as not found, whatever the size claims.
MoovSearchResult findMoov(QFileDevice &file, quint64 fileLength);

// Whether the range holds 4096 zero bytes in a row (data a preallocating engine has not written yet),
// or cannot be read to its end. Reads in chunks of at most 256 KiB.
bool hasUnwrittenRun(QFileDevice &file, quint64 offset, quint64 size);

// The name's extension, lower-cased, is mp4, m4v or mov.
bool isMp4Family(const QString &fileName);

// "64 KiB", "1 MiB", "1.5 MiB".
QString formatProbeWindow(qint64 bytes);

}  // namespace ovra
