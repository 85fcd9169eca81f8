/*
 * Deletes and unpacks model package files while keeping paths inside their folder. Unpacking reads
 * the archive twice: the first pass applies the name filter and the limits to the headers and
 * counts the entries to keep, the second writes them and reports progress against that count. Both
 * passes must select alike, so accept has to give the same answer for the same name. Nothing is
 * rolled back when the second pass fails: files already committed stay in the folder.
 */
#include "app/subtitles_ai/domain/models/model_package_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ovra {

namespace {

struct ArchiveCloser {
  void operator()(archive *a) const { archive_read_free(a); }
};

// Splits at both separators, since an archive may come from another platform: "pkg/data\model.bin"
// gives "model.bin". Without a separator the index is -1 and the whole name is returned; a
// trailing slash gives an empty name, which isPlainFileName refuses.
QString baseNameOf(const QString &entryPath) {
  const qsizetype slash = std::max(entryPath.lastIndexOf(QLatin1Char('/')), entryPath.lastIndexOf(QLatin1Char('\\')));
  return entryPath.mid(slash + 1);
}

// A base name that names one plain file of the folder on every platform.
bool isPlainFileName(const QString &name) {
  // The leading dot covers "." and ".." as well as hidden files.
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
    return false;
  }
  for (QChar c : name) {
    if (c.unicode() < 0x20 || c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\')) {
      return false;
    }
  }
  return true;
}

int openArchive(archive *a, const QString &path, ArchiveKind kind) {
  if (kind == ArchiveKind::tarBzip2) {
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_tar(a);
  } else {
    archive_read_support_format_zip(a);
  }
  return archive_read_open_filename(a, QFile::encodeName(path).constData(), 1 << 16);
}

}  // namespace

bool removeInside(const QString &root, const QString &path) {
  const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
  const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Cleaning has already resolved ".." in the text, so "/ai/../x" is compared as "/x". The added
  // slash keeps "/ai-old" from passing as a child of "/ai", and root itself fails the test too.
  if (!cleanPath.startsWith(cleanRoot + QLatin1Char('/'))) {
    return false;
  }
  if (QFileInfo(cleanRoot).isSymLink()) {
    return false;
  }
  // Every folder between the root and the path must be a real folder, not a link out of the tree.
  const QStringList parts = cleanPath.mid(cleanRoot.size() + 1).split(QLatin1Char('/'));
  QString walk = cleanRoot;
  // The last part is left to the checks below: for "/ai/a/b.bin" under "/ai" this loop looks at
  // "/ai/a".
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    walk += QLatin1Char('/') + parts[i];
    const QFileInfo step(walk);
    if (step.isSymLink() || !step.isDir()) {
      return false;
    }
  }
  const QFileInfo target(cleanPath);
  // The link test comes first because isDir and exists follow links: a link to a folder must be
  // removed as a link, and a dangling one reports that it does not exist.
  if (target.isSymLink() || (!target.isDir() && target.exists())) {
    return QFile::remove(cleanPath);
  }
  if (!target.exists()) {
    return false;
  }
  // removeRecursively deletes links as links and never descends into their targets.
  return QDir(cleanPath).removeRecursively();
}

ArchiveKind sniffArchiveKind(const QString &path) {
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(4);
    if (head.size() > 3 && head.startsWith("BZh")) {
      return ArchiveKind::tarBzip2;
    }
  }
  return ArchiveKind::zip;
}

ExtractOutcome extractFlattened(const QString &archivePath, ArchiveKind kind, const QString &folder,
                                const std::function<bool(const QString &)> &accept, const ExtractLimits &limits,
                                const std::function<void(int, int)> &progress) {
  ExtractOutcome outcome;
  // First pass: count what will be written and check the limits before a byte reaches the disk.
  int accepted = 0;
  {
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (openArchive(a.get(), archivePath, kind) != ARCHIVE_OK) {
      outcome.error = QString::fromUtf8(archive_error_string(a.get()));
      return outcome;
    }
    archive_entry *entry = nullptr;
    int entries = 0;
    qint64 declared = 0;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
      // Counted before the filter, so entries that would be skipped use up the limit too.
      if (++entries > limits.maxEntries) {
        outcome.error = QStringLiteral("too many entries");
        return outcome;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) {
        continue;
      }
      const QString base = baseNameOf(QString::fromUtf8(
          archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : archive_entry_pathname(entry)));
      if (!isPlainFileName(base) || !accept(base)) {
        continue;
      }
      ++accepted;
      // A negative size counts as 0, so it cannot offset the sizes of other entries.
      declared += std::max<qint64>(0, archive_entry_size(entry));
      if (declared > limits.maxTotalBytes) {
        outcome.error = QStringLiteral("package too large");
        return outcome;
      }
    }
    // Anything but a normal end fails, including a libarchive warning, which also leaves the loop.
    if (rc != ARCHIVE_EOF) {
      outcome.error = QString::fromUtf8(archive_error_string(a.get()));
      return outcome;
    }
  }

  // Second pass: stream each kept entry into its file. Declared sizes can lie, so the bytes actually
  // written are counted against the same limit.
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (openArchive(a.get(), archivePath, kind) != ARCHIVE_OK) {
    outcome.error = QString::fromUtf8(archive_error_string(a.get()));
    return outcome;
  }
  const QDir dir(folder);
  archive_entry *entry = nullptr;
  qint64 total = 0;
  int rc = ARCHIVE_OK;
  std::vector<char> buffer(1 << 16);
  while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG) {
      continue;
    }
    const QString base = baseNameOf(QString::fromUtf8(
        archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : archive_entry_pathname(entry)));
    if (!isPlainFileName(base) || !accept(base)) {
      continue;
    }
    // QSaveFile writes to a temporary file, so a return before commit drops the partial output and
    // leaves an older file of that name as it was.
    QSaveFile out(dir.filePath(base));
    if (!out.open(QIODevice::WriteOnly)) {
      outcome.error = out.errorString();
      return outcome;
    }
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n < 0) {
        outcome.error = QString::fromUtf8(archive_error_string(a.get()));
        return outcome;
      }
      if (n == 0) {
        break;
      }
      // The total runs across the files, not per file, and is tested before the bytes are written.
      total += n;
      if (total > limits.maxTotalBytes) {
        outcome.error = QStringLiteral("package too large");
        return outcome;
      }
      if (out.write(buffer.data(), n) != n) {
        outcome.error = out.errorString();
        return outcome;
      }
    }
    if (!out.commit()) {
      outcome.error = out.errorString();
      return outcome;
    }
    ++outcome.written;
    if (progress) {
      progress(outcome.written, accepted);
    }
  }
  if (rc != ARCHIVE_EOF) {
    outcome.error = QString::fromUtf8(archive_error_string(a.get()));
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace ovra
