/*
 * Adapts two repositories to what subtitle detection asks for: the files of a resource, and the
 * local copies of files given by id. Each method awaits one repository call, passes a failure on
 * with its own error, and otherwise copies out just the fields detection uses.
 */
#include "app/player/domain/subtitle_resource_files.h"

#include "app/downloads/domain/files/local_file_repository.h"
#include "app/resources/domain/store/resource_repository.h"

namespace ovra {

RepositorySubtitleResourceFiles::RepositorySubtitleResourceFiles(ResourceRepository &resources,
                                                                 LocalFileRepository &localFiles)
    : resources_(resources), localFiles_(localFiles) {}

QCoro::Task<Result<QList<SubtitleResourceFile>>> RepositorySubtitleResourceFiles::resourceFiles(QString resourceId) {
  const Result<ResourceDetail> detail = co_await resources_.getDetail(resourceId);
  if (detail.isFailure()) {
    co_return Failure(detail.error());
  }
  QList<SubtitleResourceFile> files;
  for (const ResourceFile &file : detail.value().files) {
    files.append(SubtitleResourceFile{file.id, file.path, file.name});
  }
  co_return Success(std::move(files));
}

QCoro::Task<Result<QHash<QString, SubtitleLocalFile>>> RepositorySubtitleResourceFiles::localFiles(
    QStringList resourceFileIds) {
  const Result<QHash<QString, LocalFile>> found = co_await localFiles_.findByResourceFiles(resourceFileIds);
  if (found.isFailure()) {
    co_return Failure(found.error());
  }
  QHash<QString, SubtitleLocalFile> out;
  // An id the repository returned no entry for is absent here too. An entry whose exists flag is
  // false is still passed on, so a caller must check the flag.
  for (auto it = found.value().cbegin(); it != found.value().cend(); ++it) {
    out.insert(it.key(), SubtitleLocalFile{it->localUri, it->exists});
  }
  co_return Success(std::move(out));
}

}  // namespace ovra
