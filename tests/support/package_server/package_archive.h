#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ovra::testing {

// One entry of a test package: a file with content, a folder, or a symbolic link to target.
struct ArchiveEntry {
  enum class Type { file, folder, symlink };
  ArchiveEntry(QString path, QByteArray content = {}, Type type = Type::file, QString linkTarget = {},
               qint64 generatedSize = -1)
      : path(std::move(path)),
        content(std::move(content)),
        type(type),
        linkTarget(std::move(linkTarget)),
        generatedSize(generatedSize) {}

  QString path;
  QByteArray content;
  Type type = Type::file;
  QString linkTarget;
  // A file of this many bytes of a repeating pattern, written in pieces (for large packages).
  qint64 generatedSize = -1;
};

enum class PackageFormat { zip, zipStored, tarBzip2 };

// Writes the entries in order as an archive at path, with libarchive.
void writePackage(const QString &path, PackageFormat format, const QList<ArchiveEntry> &entries);

}  // namespace ovra::testing
