#pragma once

#include "app/core/file_digest.h"

#include <QString>

#include <functional>
#include <optional>

namespace ovra {

// File work of the model packages, all of it confined to the AI subtitle folder.

// Deletes a file or a folder with its content, only when the path lies inside root and neither it nor
// any folder between root and it is a symbolic link; a link inside the folder is removed as a link, its
// target untouched. Returns false when nothing was deleted because the path is outside or not there.
bool removeInside(const QString &root, const QString &path);

// Limits of one unpacking: a hostile package must not fill the disk or the folder.
struct ExtractLimits {
  qint64 maxTotalBytes = qint64(2) << 30;
  int maxEntries = 1024;
};

enum class ArchiveKind { zip, tarBzip2 };

struct ExtractOutcome {
  bool ok = false;
  int written = 0;
  QString error;  // set when not ok
};

// Streams an archive into folder, flattened: only regular-file entries whose base name passes accept are
// written, each under its base name (a later entry of the same name wins). Links, devices and folders
// are skipped. More entries or more bytes than the limits allow fail the whole unpacking. progress gets
// the files written so far and the number of accepted entries; it runs on the calling thread.
ExtractOutcome extractFlattened(const QString &archivePath, ArchiveKind kind, const QString &folder,
                                const std::function<bool(const QString &baseName)> &accept, const ExtractLimits &limits,
                                const std::function<void(int written, int accepted)> &progress);

// zip, unless the file starts with "BZh" (a bzip2 stream, read as a tar archive).
ArchiveKind sniffArchiveKind(const QString &path);

}  // namespace ovra
