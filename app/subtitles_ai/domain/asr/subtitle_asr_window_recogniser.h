#pragma once

#include "app/core/clock.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

class SubtitleAsrScheduler;

inline const QString kAsrRecognitionFailed = QStringLiteral("识别失败，请重试");

// Adds `ms` of speech in `language` to a tally.
void addAsrSpeech(SpeechByLanguage &speech, const QString &language, qint64 ms);

// One window of a scheduler's run at a time: marks it running, runs the recogniser over it while its
// progress and segments come in, and settles the outcome (kept and cached, back to pending when the run
// stops or the recogniser was cancelled, retried after a pause while the recogniser is busy, else failed;
// failures in a row fail the run). It belongs to its scheduler and keeps its state there.
class SubtitleAsrWindowRecogniser {
 public:
  explicit SubtitleAsrWindowRecogniser(SubtitleAsrScheduler &scheduler) : s_(scheduler) {}
  SubtitleAsrWindowRecogniser(const SubtitleAsrWindowRecogniser &) = delete;
  SubtitleAsrWindowRecogniser &operator=(const SubtitleAsrWindowRecogniser &) = delete;

  // Applies a planned model switch first, then recognises window `index`.
  QCoro::Task<> recognise(int index);

 private:
  // Keeps a recognised window: its result, its chunk-cache entry, the language it votes for.
  void store(int index, AsrWindowResult window, Instant began);
  // A run of the window that threw: back to pending, a busy retry after a pause, or failed. Answers
  // whether the failures in a row are checked afterwards (false also when the scheduler is gone).
  QCoro::Task<bool> settleError(int index, std::optional<AsrEngineError> engineError,
                                std::optional<QString> otherError);
  // The window is no longer the active one; fails the run after too many failures in a row.
  void release(int index, bool checkFailures);

  SubtitleAsrScheduler &s_;
};

}  // namespace ovra
