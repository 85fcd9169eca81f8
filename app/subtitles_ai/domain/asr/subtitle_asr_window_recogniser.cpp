/*
 * Carries one window from pending to an outcome, with the state held in the scheduler. recognise
 * waits for the engine while callbacks gather segments and progress, then hands the result to
 * store or the error to settleError, and release ends the window's turn. A wait may outlast the
 * scheduler, and this object with it, so a QPointer taken beforehand is tested before s_ is
 * touched again. After a wait the window is looked up again by its index.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_window_recogniser.h"

#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/background_work_notice.h"

#include <QPointer>

#include <algorithm>
#include <memory>

namespace ovra {

namespace {

constexpr auto kAsrBusyPause = std::chrono::milliseconds(1500);
constexpr int kAsrBusyRetries = 2;
constexpr int kAsrFailuresInARow = 2;

// What the recogniser reported of one window.
struct HeardWindow {
  QList<AsrSegment> segments;
  SpeechByLanguage languageMs;
};

}  // namespace

// Codes are compared exactly, so spellings must be normalised before they come here; a new code
// goes to the end.
void addAsrSpeech(SpeechByLanguage &speech, const QString &language, qint64 ms) {
  for (auto &[code, total] : speech) {
    if (code == language) {
      total += ms;
      return;
    }
  }
  speech.emplace_back(language, ms);
}

QCoro::Task<> SubtitleAsrWindowRecogniser::recognise(int index) {
  QPointer<SubtitleAsrScheduler> self(&s_);
  co_await s_.models_.applyPlannedSwitch();
  if (!self) co_return;
  AsrChunk &chunk = s_.chunks_[index];
  const qint64 fromMs = chunk.startMs;
  const qint64 toMs = chunk.endMs;
  chunk.status = AsrChunkStatus::running;
  s_.activeChunk_ = index;
  s_.windowProgress_ = 0;
  s_.recheckPlaybackAhead();
  s_.notify();
  const Instant began = s_.clock_.now();
  // Shared with the segment callback, so the list lives as long as the callback does.
  auto heard = std::make_shared<HeardWindow>();
  s_.services_.notice->update(QStringLiteral("正在AI识别中文字幕"), asrPercentOf(s_.progress()));

  auto onProgress = [self, fromMs, toMs](const AsrProgressEvent &event) {
    if (!self || toMs - fromMs < 1) return;
    // For a window from 30000 to 60000, processedMs 45000 gives 0.5; the clamp holds reports from
    // outside the window at 0 or 1.
    self->windowProgress_ = std::clamp(double(event.processedMs - fromMs) / double(toMs - fromMs), 0.0, 1.0);
    self->notify();
  };
  auto onSegment = [heard](const AsrSegmentEvent &event) {
    heard->segments.append(AsrSegment{std::chrono::milliseconds(event.startMs), std::chrono::milliseconds(event.endMs),
                                      event.text, event.lang});
    QString key = normalizeAsrLanguage(event.lang).value_or(event.lang.trimmed().toLower());
    // The segment itself is already kept above; only its vote for the language is dropped.
    if (key.isEmpty() || cleanSubtitleLine(event.text).isEmpty()) {
      return;
    }
    addAsrSpeech(heard->languageMs, key, std::max<qint64>(0, event.endMs - event.startMs));
  };
  // co_await is not allowed inside a catch block, so errors are carried out of it and settled
  // below, where the busy pause can be awaited.
  std::optional<AsrEngineError> engineError;
  std::optional<QString> otherError;
  try {
    auto recognising = s_.services_.engine->start(s_.mediaPath_, std::chrono::milliseconds(fromMs),
                                                  std::chrono::milliseconds(toMs), onProgress, onSegment);
    co_await std::move(recognising);
  } catch (const AsrEngineError &error) {
    engineError = error;
  } catch (const std::exception &error) {
    otherError = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  bool checkFailures = true;
  if (engineError || otherError) {
    checkFailures = co_await settleError(index, engineError, otherError);
    if (!self) co_return;
  } else if (s_.stopped_ || s_.disposed_) {
    // The engine ended normally but the run was stopped meanwhile: what was heard is dropped and
    // nothing is cached.
    s_.chunks_[index].status = AsrChunkStatus::pending;
    checkFailures = false;
  } else {
    store(index, AsrWindowResult{fromMs, toMs, heard->segments, heard->languageMs}, began);
  }
  release(index, checkFailures);
}

void SubtitleAsrWindowRecogniser::store(int index, AsrWindowResult window, Instant began) {
  AsrChunk &done = s_.chunks_[index];
  s_.results_.insert(index, window);
  done.status = AsrChunkStatus::done;
  done.segmentCount = int(window.segments.size());
  s_.consecutiveFailures_ = 0;
  if (s_.services_.chunks) {
    s_.services_.chunks->write(s_.fingerprint_, index, window, s_.modelKey_);
  }
  s_.decideLanguage();
  // A window recognised slower than it plays asks for the low-memory model.
  const qint64 elapsedMs = (s_.clock_.now() - began).count() / 1000;
  // A 30000 ms window that took 30001 ms asks for the switch; exactly 30000 does not.
  if (window.toMs - window.fromMs < elapsedMs) {
    s_.models_.requestSwitch(QStringLiteral("slow"),
                             LogData{{"windowMs", window.toMs - window.fromMs}, {"runMs", elapsedMs}});
  }
}

QCoro::Task<bool> SubtitleAsrWindowRecogniser::settleError(int index, std::optional<AsrEngineError> engineError,
                                                           std::optional<QString> otherError) {
  AsrChunk &done = s_.chunks_[index];
  if (engineError && (engineError->code() == QLatin1String("ASR_CANCELLED") || s_.stopped_ || s_.disposed_)) {
    done.status = AsrChunkStatus::pending;
    co_return !(s_.stopped_ || s_.disposed_);
  }
  // From attempts 0, two busy answers put the window back to pending; the third falls through to
  // failed.
  if (engineError && engineError->code() == QLatin1String("ASR_BUSY") && done.attempts < kAsrBusyRetries) {
    done.attempts += 1;
    done.status = AsrChunkStatus::pending;
    s_.logger_.info(QStringLiteral("asr chunk busy retry"), {{"index", index}, {"attempt", done.attempts}});
    if (s_.activeChunk_ == index) {
      s_.activeChunk_.reset();
      s_.windowProgress_ = 0;
    }
    QPointer<SubtitleAsrScheduler> self(&s_);
    co_await sleepFor(s_.timers_, kAsrBusyPause);
    co_return bool(self);
  }
  done.status = AsrChunkStatus::failed;
  // store sets this back to 0, so failed, done, failed leaves 1 and the run goes on, while
  // cancelled windows and busy retries leave the count as it is.
  s_.consecutiveFailures_ += 1;
  if (engineError) {
    s_.logger_.warning(QStringLiteral("asr chunk failed"), {{"index", index}, {"code", engineError->code()}});
  } else {
    s_.logger_.warning(QStringLiteral("asr chunk failed"), {{"index", index}}, otherError.value_or(QString()));
  }
  co_return true;
}

void SubtitleAsrWindowRecogniser::release(int index, bool checkFailures) {
  if (s_.activeChunk_ == index) {
    s_.activeChunk_.reset();
    s_.windowProgress_ = 0;
  }
  // A stopped run ends quietly, with no failure and no notify from here.
  if (!checkFailures) {
    return;
  }
  if (s_.consecutiveFailures_ >= kAsrFailuresInARow) {
    s_.fail(kAsrRecognitionFailed);
    return;
  }
  s_.recheckPlaybackAhead();
  s_.notify();
}

}  // namespace ovra
