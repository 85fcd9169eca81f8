#pragma once
// How much of a file holds data, for tests that check a paused download does not grow.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace ovra::testing {

// Bytes in the file's data regions; the engine may create a file at full length, sparse. Counted from
// the regions, not from the allocated blocks: the file system's own bookkeeping (an extent block added
// when earlier writes reach the disk) is no payload, and it may grow while nothing is written.
inline qint64 dataBytes(const QString &path) {
  if (path.isEmpty()) return 0;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return 0;
  qint64 total = 0;
  for (off_t at = 0;;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // no data after `at`
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data) break;
    total += qint64(hole - data);
    at = hole;
  }
  ::close(fd);
  return total;
}

}  // namespace ovra::testing
