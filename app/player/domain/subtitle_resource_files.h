#pragma once

#include "app/subtitles/domain/subtitle_service.h"

namespace ovra {

class ResourceRepository;
class LocalFileRepository;

// Detection's view of the resource store (a resource's files) and the download store (where the
// downloaded copies lie). Both repositories live as long as the service container.
class RepositorySubtitleResourceFiles final : public SubtitleResourceFiles {
 public:
  RepositorySubtitleResourceFiles(ResourceRepository &resources, LocalFileRepository &localFiles);

  QCoro::Task<Result<QList<SubtitleResourceFile>>> resourceFiles(QString resourceId) override;
  QCoro::Task<Result<QHash<QString, SubtitleLocalFile>>> localFiles(QStringList resourceFileIds) override;

 private:
  ResourceRepository &resources_;
  LocalFileRepository &localFiles_;
};

}  // namespace ovra
