/*
 * Splits a media file into windows and gets them recognised one after another by a single pump
 * coroutine. start loads cached windows and then kicks the pump; position updates, device changes
 * and foreground changes kick it again. The pump prepares the model, picks a window near playback
 * and hands it to windows_, until nothing can be picked. stopped_ ends the work and disposed_ also
 * silences the object; both are tested after suspensions. Listeners learn of changes through
 * changed and read the state back.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"

#include "app/core/lifecycle/app_foreground_flag.h"
#include "app/downloads/domain/settings/device_state.h"
#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/background_work_notice.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// The engine's cancel, not awaited by the caller; its failures do not matter.
QCoro::Task<> cancelEngineQuietly(std::shared_ptr<SubtitleAsrEngine> engine) {
  // The engine is a by-value parameter and so lives in the coroutine frame. The cancel can finish
  // even after the scheduler that launched it is gone.
  try {
    co_await engine->cancel();
  } catch (...) {
  }
}

}  // namespace

// The names are indexed by the enum's value, so their order must match the declaration of
// AsrSchedulerPhase; a new phase needs an entry here.
QString toString(AsrSchedulerPhase phase) {
  static const char *const names[] = {"idle", "preparingModel", "recognizing", "ready", "failed"};
  return QStringLiteral("AsrSchedulerPhase.") + QString::fromLatin1(names[int(phase)]);
}

SubtitleAsrScheduler::SubtitleAsrScheduler(Services services, QObject *parent)
    : QObject(parent),
      services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : Clock::system()),
      timers_(services_.timers ? *services_.timers : TimerSource::system()) {
  // A default notice stands in for a missing one, so later code can call it without a null check.
  if (!services_.notice) {
    services_.notice = std::make_shared<BackgroundWorkNotice>();
  }
}

SubtitleAsrScheduler::~SubtitleAsrScheduler() {
  for (const QMetaObject::Connection &c : subscriptions_) {
    disconnect(c);
  }
}

void SubtitleAsrScheduler::notify() {
  if (!disposed_) {
    emit changed();
  }
}

bool SubtitleAsrScheduler::isForeground() const { return !services_.foreground || services_.foreground->foreground(); }

int SubtitleAsrScheduler::count(AsrChunkStatus status) const {
  return int(std::count_if(chunks_.begin(), chunks_.end(), [status](const AsrChunk &c) { return c.status == status; }));
}

// Failed windows count as finished, so one bad window does not keep the run open. An empty window
// list is not complete.
bool SubtitleAsrScheduler::isComplete() const {
  return !chunks_.isEmpty() && count(AsrChunkStatus::pending) == 0 && count(AsrChunkStatus::running) == 0;
}

// Done windows count in full and the active one by its share. With 60000 ms in two windows of
// 30000, one done and the other at 0.5, this is 45000 / 60000 = 0.75. Failed windows add nothing,
// so a finished run can stay below 1.
double SubtitleAsrScheduler::progress() const {
  if (durationMs_ < 1) {
    return 0;
  }
  qint64 covered = 0;
  for (const AsrChunk &chunk : chunks_) {
    if (chunk.status == AsrChunkStatus::done) {
      covered += chunk.lengthMs();
    }
  }
  if (activeChunk_ && *activeChunk_ < chunks_.size()) {
    covered += std::llround(windowProgress_ * double(chunks_[*activeChunk_].lengthMs()));
  }
  return std::clamp(double(covered) / double(durationMs_), 0.0, 1.0);
}

std::optional<AsrChunk> SubtitleAsrScheduler::chunkAt(std::chrono::microseconds position) const {
  return chunkAt(chunks_, durationMs_, position.count() / 1000);
}

bool SubtitleAsrScheduler::isChunkDoneAt(std::chrono::microseconds position) const {
  const auto chunk = chunkAt(position);
  return chunk && chunk->status == AsrChunkStatus::done;
}

QCoro::Task<> SubtitleAsrScheduler::start(SubtitleAsrConfig config, std::chrono::microseconds duration,
                                          QString modelKey, QString mediaPath) {
  if (started_ || disposed_) {
    co_return;
  }
  QPointer<SubtitleAsrScheduler> self(this);
  // Set before the first suspension, so a second start during fingerprinting returns at once.
  started_ = true;
  prepareProgress_ = 0;
  mediaPath_ = mediaPath;
  durationMs_ = duration.count() / 1000;
  config_ = config;
  modelKey_ = modelKey;
  chunks_ = splitIntoChunks(durationMs_, config_.windowSeconds);
  try {
    fingerprint_ = co_await fileFingerprint(mediaPath);
  } catch (const std::exception &error) {
    if (!self) co_return;
    logger_.warning(QStringLiteral("asr fingerprint failed"), {}, error);
    // The fingerprint only keys the chunk cache here, so a failure falls back to a hash of the
    // path instead of ending the run.
    fingerprint_ = QString::number(qHash(mediaPath));
  }
  if (!self || disposed_) co_return;
  if (services_.chunks) {
    for (AsrChunk &chunk : chunks_) {
      if (auto window = services_.chunks->read(fingerprint_, chunk.index, modelKey_)) {
        chunk.status = AsrChunkStatus::done;
        chunk.segmentCount = int(window->segments.size());
        results_.insert(chunk.index, std::move(*window));
      }
    }
  }
  // Runs before the completeness check, so cues and language are filled in even when every window
  // came from the cache and the pump never starts.
  decideLanguage();
  if (isComplete()) {
    phase_ = AsrSchedulerPhase::ready;
    notify();
    co_return;
  }
  phase_ = AsrSchedulerPhase::preparingModel;
  notify();
  if (services_.deviceState) {
    subscriptions_.append(
        connect(services_.deviceState.get(), &DeviceStateService::changed, this, [this] { kickPump(); }));
  }
  if (services_.foreground) {
    subscriptions_.append(
        connect(services_.foreground.get(), &AppForegroundFlag::foregroundChanged, this, [this](bool foreground) {
          if (disposed_ || stopped_) {
            return;
          }
          if (!foreground && services_.engine) {
            // The running window goes back to pending and is redone on return.
            cancelEngineQuietly(services_.engine);
          }
          kickPump();
        }));
  }
  kickPump();
}

// Keeps at most one pump alive. A kick during a running pump is remembered in pumpAgain_ and
// answered when that pump ends, so a change arriving after its last check is not lost.
void SubtitleAsrScheduler::kickPump() {
  if (disposed_ || !started_ || stopped_) {
    return;
  }
  if (pumpRunning_) {
    pumpAgain_ = true;
    return;
  }
  pumpRunning_ = true;
  pump();  // runs on by itself; it clears pumpRunning_ when it ends
}

QCoro::Task<> SubtitleAsrScheduler::pump() {
  QPointer<SubtitleAsrScheduler> self(this);
  try {
    while (!disposed_ && !stopped_) {
      if (!modelFiles_) {
        const bool ready = co_await models_.prepare();
        if (!self) co_return;
        // A model that is not ready ends this pump without failing the run; a later kick tries
        // again.
        if (!ready) {
          break;
        }
      }
      const std::optional<int> next = pickNextChunk();
      if (next) {
        if (waiting_) {
          waiting_ = false;
          logger_.info(QStringLiteral("asr pump resumed"));
          notify();
        }
        co_await windows_.recognise(*next);
        if (!self) co_return;
        continue;
      }
      // No window to pick means either that all are finished or that work must wait, for example
      // in the background. The two calls sort this out: noteWaiting does nothing once the run is
      // complete.
      finishIfComplete();
      noteWaiting();
      break;
    }
  } catch (const std::exception &error) {
    if (!self) co_return;
    logger_.warning(QStringLiteral("asr scheduler loop failed"), {}, error);
    // fail sets stopped_, so the check below does not start another pump after an error.
    fail(kAsrRecognitionFailed);
  }
  if (!self) co_return;
  // Has to be cleared before kickPump, which would otherwise only set pumpAgain_ again and start
  // nothing. The notice is kept when another pump follows.
  pumpRunning_ = false;
  if (pumpAgain_ && !disposed_ && !stopped_) {
    pumpAgain_ = false;
    kickPump();
  } else {
    stopNotice();
  }
}

std::optional<int> SubtitleAsrScheduler::pickNextChunk() const {
  if (chunks_.isEmpty() || !isForeground()) {
    return std::nullopt;
  }
  return pickChunk(chunks_, durationMs_, positionMs(), config_.windowSeconds);
}

// Rebuilds cues and language from all results held so far instead of adding to the old ones, since
// windows may finish out of order: after window 5, window 2 still has to sort in front. It
// notifies even when the language is unchanged, because the cues may differ.
void SubtitleAsrScheduler::decideLanguage() {
  QList<AsrSegment> all;
  QList<QList<AsrSegment>> windows;
  SpeechByLanguage total;
  for (const AsrChunk &chunk : chunks_) {
    const auto it = results_.constFind(chunk.index);
    if (it == results_.constEnd()) {
      continue;
    }
    all.append(it->segments);
    windows.append(it->segments);
    for (const auto &[code, ms] : it->languageMs) {
      addAsrSpeech(total, code, ms);
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const AsrSegment &a, const AsrSegment &b) { return a.start < b.start; });
  cues_ = cuesFromAsrSegments(all);
  const QString decided = majorityLanguage(windows, total);
  if (decided != language_) {
    language_ = decided;
    logger_.info(QStringLiteral("asr language decided"), {{"language", language_}});
  }
  notify();
}

void SubtitleAsrScheduler::finishIfComplete() {
  if (!isComplete()) {
    return;
  }
  const int failed = count(AsrChunkStatus::failed);
  // One done window is enough for ready: 9 failed out of 10 is ready, 10 out of 10 is failed.
  // isComplete has already ruled out an empty list, where 0 == 0 would read as failed.
  const AsrSchedulerPhase next = failed == chunks_.size() ? AsrSchedulerPhase::failed : AsrSchedulerPhase::ready;
  if (next == phase_) {
    return;
  }
  phase_ = next;
  if (next == AsrSchedulerPhase::failed) {
    errorMessage_ = kAsrRecognitionFailed;
  }
  logger_.info(QStringLiteral("asr scheduler finished"), {{"chunks", chunks_.size()},
                                                          {"done", count(AsrChunkStatus::done)},
                                                          {"failed", failed},
                                                          {"model", currentModel_},
                                                          {"degraded", degraded_}});
  notify();
}

// Logs and notifies once per wait; waiting_ stays set until the pump finds a window again.
void SubtitleAsrScheduler::noteWaiting() {
  if (disposed_ || stopped_ || waiting_ || isComplete()) {
    return;
  }
  waiting_ = true;
  logger_.info(QStringLiteral("asr pump waiting"), {{"visible", isForeground()},
                                                    {"done", count(AsrChunkStatus::done)},
                                                    {"pending", count(AsrChunkStatus::pending)}});
  notify();
}

// True while playback stands in a pending window other than the one being recognised. Position
// updates can be frequent, so listeners are told only when the answer changes.
void SubtitleAsrScheduler::recheckPlaybackAhead() {
  const auto under = chunkAt(std::chrono::milliseconds(positionMs_));
  const bool ahead = started_ && !stopped_ && activeChunk_ && under && under->index != *activeChunk_ &&
                     under->status == AsrChunkStatus::pending;
  if (ahead == playbackAhead_) {
    return;
  }
  playbackAhead_ = ahead;
  if (ahead) {
    logger_.debug(QStringLiteral("asr playback ahead of recognition"),
                  {{"chunk", under->index}, {"active", *activeChunk_}, {"positionMs", positionMs_}});
  }
  notify();
}

void SubtitleAsrScheduler::updatePosition(std::chrono::microseconds position) {
  if (!started_ || disposed_) {
    return;
  }
  qint64 ms = position.count() / 1000;
  // Limits the position to the file, so -5 becomes 0. With a duration under 1 ms there is no upper
  // bound to use and the value stays as given.
  if (durationMs_ >= 1) {
    ms = std::clamp<qint64>(ms, 0, durationMs_);
  }
  positionMs_ = ms;
  recheckPlaybackAhead();
  kickPump();
}

// Asks for a model switch only when a seek lands in a pending window while a different one is
// active: with window 2 active, a seek into pending window 7 does. The playback position is not
// changed here; updatePosition does that.
void SubtitleAsrScheduler::onSeek(std::chrono::microseconds target) {
  if (!started_ || stopped_ || disposed_) {
    return;
  }
  const auto chunk = chunkAt(target);
  if (!chunk) {
    return;
  }
  if (chunk->status != AsrChunkStatus::pending) {
    logger_.debug(QStringLiteral("asr seek ignored (region already generated)"), {{"chunk", chunk->index}});
    return;
  }
  if (!activeChunk_ || *activeChunk_ == chunk->index) {
    LogData data{{"chunk", chunk->index}};
    data["active"] = activeChunk_ ? nlohmann::ordered_json(*activeChunk_) : nlohmann::ordered_json();
    logger_.debug(QStringLiteral("asr seek ignored (no lag to catch up)"), data);
    return;
  }
  models_.requestSwitch(
      QStringLiteral("seek"),
      LogData{{"positionMs", target.count() / 1000}, {"chunk", chunk->index}, {"active", *activeChunk_}});
}

// Blank input removes the pin, so a pinned language is never an empty string.
void SubtitleAsrScheduler::setPinnedLanguage(const QString &language) {
  const QString trimmed = language.trimmed();
  pinnedLanguage_ = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void SubtitleAsrScheduler::fail(const QString &message) {
  if (disposed_) {
    return;
  }
  stopped_ = true;
  phase_ = AsrSchedulerPhase::failed;
  errorMessage_ = message;
  stopNotice();
  notify();
}

// The flag makes repeated calls harmless, which matters because the pump, fail, cancel and dispose
// each end here.
void SubtitleAsrScheduler::stopNotice() {
  if (noticeActive_) {
    noticeActive_ = false;
    services_.notice->stop();
  }
}

QCoro::Task<> SubtitleAsrScheduler::cancel() {
  if (!started_ || stopped_ || disposed_) {
    co_return;
  }
  QPointer<SubtitleAsrScheduler> self(this);
  // Set before the engine is awaited, so the pump leaves its loop when the current window returns
  // and later kicks are ignored. The phase keeps its value.
  stopped_ = true;
  waiting_ = false;
  stopNotice();
  if (services_.engine) {
    co_await cancelEngineQuietly(services_.engine);
    if (!self) co_return;
  }
  if (phase_ != AsrSchedulerPhase::ready && phase_ != AsrSchedulerPhase::failed) {
    notify();
  }
}

void SubtitleAsrScheduler::dispose() {
  if (disposed_) {
    return;
  }
  // Set first, so that notify is silent from here on. The engine's cancel is launched without
  // waiting because this function cannot suspend, and dropping the listeners comes last.
  disposed_ = true;
  for (const QMetaObject::Connection &c : subscriptions_) {
    disconnect(c);
  }
  subscriptions_.clear();
  stopNotice();
  if (services_.engine && started_) {
    cancelEngineQuietly(services_.engine);
  }
  disconnect(this, &SubtitleAsrScheduler::changed, nullptr, nullptr);
}

}  // namespace ovra
