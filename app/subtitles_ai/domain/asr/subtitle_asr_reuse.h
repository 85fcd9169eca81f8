#pragma once

#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_pipeline.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace ovra {

class SubtitleAsrController;

// What earlier generation runs left for a file, put to use. When a file is attached, its finished track,
// an exported product or the windows recognised so far come back as the controller's state; a run over
// a file whose recognition is cached only translates that track (or takes its cached translation).
// It belongs to its controller and works on the controller's file, products and published state.
class SubtitleAsrReuse {
 public:
  using Duration = std::chrono::microseconds;

  explicit SubtitleAsrReuse(SubtitleAsrController &controller) : c_(controller) {}
  SubtitleAsrReuse(const SubtitleAsrReuse &) = delete;
  SubtitleAsrReuse &operator=(const SubtitleAsrReuse &) = delete;

  // Binds the controller to the file and publishes what was restored; false when nothing was.
  QCoro::Task<bool> restore(Duration duration, QString file);
  // The run over a cached recognition: an original-language track is exported as it is, a cached
  // translation is reused, otherwise the track is charged for and translated.
  QCoro::Task<> runCachedPath(AsrRunInputs run, CachedAsrTrack track, QString asrModelKey,
                              TranslationGuardConfig guard);

 private:
  void bindFile(const QString &file, const QString &fileHash, std::optional<QList<SubtitleCue>> cues, QList<bool> flags,
                Duration windowLength);
  // The finished track or the exported product of an earlier run; false when there is neither.
  bool restoreFinished(const QString &file, const QString &fileHash, const QString &modelKey, Duration windowLength);
  // A run that stopped part-way: the windows recognised so far come back from the chunk cache.
  bool restorePartial(Duration duration, const QString &file, const QString &fileHash, const SubtitleAsrConfig &config,
                      Duration windowLength);
  QCoro::Task<> translateCachedTrack(AsrRunInputs run, CachedAsrTrack track, QString key, TranslationGuardConfig guard);

  SubtitleAsrController &c_;
};

}  // namespace ovra
