/*
 * Writes test packages with libarchive as zip, uncompressed zip or bzip2-compressed tar. The
 * format and its options are set before the file is opened, then each entry gets a header
 * followed, for files, by its content or a generated pattern.
 */
#include "support/package_server/package_archive.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace ovra::testing {

// Throws std::runtime_error with libarchive's text when the file cannot be opened or a header is
// refused; the unique_ptrs free the handles on that path too.
void writePackage(const QString &path, PackageFormat format, const QList<ArchiveEntry> &entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  if (format == PackageFormat::tarBzip2) {
    archive_write_add_filter_bzip2(a.get());
    archive_write_set_format_pax_restricted(a.get());
  } else {
    archive_write_set_format_zip(a.get());
    if (format == PackageFormat::zipStored) {
      archive_write_set_options(a.get(), "zip:compression=store");
    }
  }
  if (archive_write_open_filename(a.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a.get()));
  }
  for (const ArchiveEntry &e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), e.path.toUtf8().constData());
    // A generatedSize of 0 or more wins over content, so 0 gives an empty file.
    const qint64 size = e.generatedSize >= 0 ? e.generatedSize : e.content.size();
    switch (e.type) {
      case ArchiveEntry::Type::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink_utf8(entry.get(), e.linkTarget.toUtf8().constData());
        break;
      case ArchiveEntry::Type::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size goes into the header, so it must be known before the data is written.
        archive_entry_set_size(entry.get(), size);
        break;
    }
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(a.get()));
    }
    if (e.type != ArchiveEntry::Type::file) {
      continue;
    }
    if (e.generatedSize < 0) {
      archive_write_data(a.get(), e.content.constData(), size_t(e.content.size()));
      continue;
    }
    // One 1 MiB block is reused for the whole file. Its bytes start 7, 138, 13 (269 & 0xff) and
    // repeat every 256, so the pattern runs on unbroken from block to block.
    std::vector<char> piece(1 << 20);
    for (size_t i = 0; i < piece.size(); ++i) {
      piece[i] = char((i * 131 + 7) & 0xff);
    }
    // A size of 2.5 MiB is written as 1, 1 and 0.5 MiB.
    for (qint64 left = size; left > 0;) {
      const size_t n = size_t(std::min<qint64>(left, qint64(piece.size())));
      archive_write_data(a.get(), piece.data(), n);
      left -= qint64(n);
    }
  }
  // Closing writes the archive's ending, such as the zip directory.
  archive_write_close(a.get());
}

}  // namespace ovra::testing
