#pragma once

#include "app/core/app_logger.h"
#include "app/core/net/shared_task.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_store.h"
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace ovra {

// Installs recognition model packages: download with resume, verification, unpacking into the store.
// A second installation of the same package while one runs joins it and gets its outcome.
class SubtitleAsrRepository {
 public:
  SubtitleAsrRepository(SubtitleAsrStore store, std::shared_ptr<SubtitleMtDownload> download);

  const SubtitleAsrStore &store() const { return store_; }

  QCoro::Task<bool> isInstalled(AsrModelSpec spec) const;
  // Fails with ModelPrepareError; other failures (file system) pass through.
  QCoro::Task<AsrModelFiles> install(AsrModelSpec spec, std::function<bool()> cancelled,
                                     std::function<void(double)> progress = {});

 private:
  QCoro::Task<AsrModelFiles> runInstall(AsrModelSpec spec, std::function<bool()> cancelled,
                                        std::function<void(double)> progress);

  SubtitleAsrStore store_;
  std::shared_ptr<SubtitleMtDownload> download_;
  QHash<QString, std::shared_ptr<SharedTask<AsrModelFiles>>> running_;
  AppLogger logger_{QStringLiteral("subtitle.asr.repository")};
};

}  // namespace ovra
