/*
 * Runs speech recognition and translation side by side and joins them at the end. Scheduler
 * changes put finished windows into a queue, and a pump coroutine takes them out, settles the
 * language, charges and translates. Two events connect the parts: one wakes the pump, the other
 * tells the run that recognition is over or that the pump failed. The run state is replaced at
 * each start, before the listener is connected and the pump begins. The pump must have ended
 * before the results are handed to the controller.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_pipeline.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QPointer>

#include <cmath>

namespace ovra {

namespace {

QList<SubtitleCue> cuesOfWindowResult(const AsrWindowResult &window) {
  QList<AsrSegment> segments = window.segments;
  // Segments are ordered by start time on a copy. The sort is stable, so segments that start
  // together keep the order the recogniser gave them.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const AsrSegment &a, const AsrSegment &b) { return a.start < b.start; });
  return cuesFromAsrSegments(segments);
}

}  // namespace

QCoro::Task<> SubtitleAsrPipeline::runRecognition(AsrRunInputs run, SubtitleAsrConfig config, QString asrModelKey,
                                                  TranslationGuardConfig guard) {
  QPointer<SubtitleAsrController> self(&c_);
  SubtitleAsrScheduler::Services schedulerServices{
      c_.services_.engine,      c_.services_.repository, c_.services_.chunks, c_.services_.notice,
      c_.services_.deviceState, c_.services_.foreground, c_.services_.clock,  c_.services_.timers};
  // The last owner disposes the scheduler at once, but deletion waits for the event loop, so the
  // last reference can be dropped while the scheduler is still emitting a signal.
  c_.scheduler_ = std::shared_ptr<SubtitleAsrScheduler>(new SubtitleAsrScheduler(std::move(schedulerServices)),
                                                        [](SubtitleAsrScheduler *s) {
                                                          s->dispose();
                                                          s->deleteLater();
                                                        });
  // A reference of its own keeps the scheduler alive through the waits below, even if the
  // controller lets go of it.
  const std::shared_ptr<SubtitleAsrScheduler> scheduler = c_.scheduler_;
  p_ = State{};
  unsavedWindows_.clear();
  p_.active = true;
  p_.asrModelKey = asrModelKey;
  p_.guard = guard;
  // Connected before the scheduler starts, so that changes made during the start are seen too.
  c_.schedulerListener_ =
      QObject::connect(scheduler.get(), &SubtitleAsrScheduler::changed, &c_, [this] { onSchedulerChanged(); });
  // The task starts running right here. With an empty queue it goes as far as its first wait for a
  // wake, so the state above has to be complete by now.
  pumpTask_.emplace(windowPump(run));  // runs beside the scheduler; awaited once recognition ended
  c_.publishStage(SubtitleAsrStage::preparingModel, {.progress = 0});

  // The exception is held back so that the listener is disconnected on the failing path as well.
  std::exception_ptr waitFailure;
  try {
    auto starting = scheduler->start(config, run.duration, asrModelKey, run.file);
    co_await std::move(starting);
    if (!self) co_return;
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    co_await ended->wait();
    if (!self) co_return;
  } catch (...) {
    waitFailure = std::current_exception();
  }
  if (!self) co_return;
  QObject::disconnect(c_.schedulerListener_);
  if (waitFailure) {
    std::rethrow_exception(waitFailure);
  }
  auto ending = endRecognition(run, scheduler);
  co_await std::move(ending);
}

QCoro::Task<> SubtitleAsrPipeline::endRecognition(AsrRunInputs run, std::shared_ptr<SubtitleAsrScheduler> scheduler) {
  QPointer<SubtitleAsrController> self(&c_);
  // The order of the checks decides which outcome wins: cancellation first, then an error of the
  // pump, then a failure of the scheduler.
  if (c_.cancelRequested_ || c_.disposed_) {
    c_.takeSchedulerOut();
    auto stopping = stopPumpAndWait();
    co_await std::move(stopping);
    // The error is built without touching any member, so the controller need not be alive after
    // the wait.
    throw asrCancelledError();
  }
  // The pump fires the same event when it fails, so recognition may still be running here and the
  // scheduler is taken out first.
  if (p_.pumpError) {
    c_.takeSchedulerOut();
    auto stopping = stopPumpAndWait();
    co_await std::move(stopping);
    if (!self) co_return;
    rethrowPumpError();
  }
  if (scheduler->phase() == AsrSchedulerPhase::failed) {
    auto stopping = stopPumpAndWait();
    co_await std::move(stopping);
    if (!self) co_return;
    p_.active = false;
    // Nothing is refunded here: a charge made for this run stays in its marker for the next replay.
    if (c_.ledger_) c_.ledger_->forgetCharge();
    throw SubtitleJobError(scheduler->errorMessage().value_or(QStringLiteral("字幕生成失败，请重试")),
                           QStringLiteral("ASR_FAILED"));
  }
  // The flag goes up before the wake: the pump leaves its loop on an empty queue only when it sees
  // this flag, and would otherwise go back to waiting.
  p_.recognitionFinished = true;
  p_.wake->fire();
  // inTranslation is tested for holding a value, so window 0 counts as being translated.
  if (!p_.originalOnly && (!p_.queue.isEmpty() || p_.inTranslation)) {
    c_.publishStage(SubtitleAsrStage::translating, {.progress = translatedWindowProgress()});
  }
  if (pumpTask_) {
    // Moving the task into this frame leaves the member empty, so it is not awaited twice, and
    // keeps the task alive until it ends.
    QCoro::Task<> pump = std::move(*pumpTask_);
    pumpTask_.reset();
    co_await std::move(pump);
    if (!self) co_return;
  }
  // Asked again because the remaining translations can take a while and a cancellation may have
  // come in meanwhile.
  if (c_.cancelRequested_ || c_.disposed_) {
    c_.takeSchedulerOut();
    throw asrCancelledError();
  }
  if (p_.pumpError) {
    rethrowPumpError();
  }
  auto finishing = finishRun(run);
  co_await std::move(finishing);
}

// Ends the pump early and waits until it is really out, which can include the window it is
// translating. The pump stores its errors in pumpError, so they do not surface from this wait.
QCoro::Task<> SubtitleAsrPipeline::stopPumpAndWait() {
  p_.stopPump = true;
  p_.wake->fire();
  if (pumpTask_) {
    QCoro::Task<> pump = std::move(*pumpTask_);
    pumpTask_.reset();
    co_await std::move(pump);
  }
}

// A job error keeps its own message and code. Other standard exceptions are logged and replaced by
// a general failure the viewer can read.
void SubtitleAsrPipeline::rethrowPumpError() {
  p_.active = false;
  try {
    std::rethrow_exception(p_.pumpError);
  } catch (const SubtitleJobError &) {
    throw;
  } catch (const std::exception &error) {
    c_.logger_.warning(QStringLiteral("subtitle asr failed"), {}, error);
  }
  throw SubtitleJobError(QStringLiteral("字幕生成失败，请重试"), QStringLiteral("ASR_FAILED"));
}

void SubtitleAsrPipeline::onSchedulerChanged() {
  const std::shared_ptr<SubtitleAsrScheduler> scheduler = c_.scheduler_;
  if (!scheduler) {
    return;
  }
  if (!c_.disposed_ && !c_.cancelRequested_ && c_.busy_) {
    if (p_.active) {
      bool added = false;
      for (const AsrChunk &chunk : scheduler->chunksSnapshot()) {
        // queued remembers the windows ever added, while queue holds those still to do. Window 3
        // thus leaves queue when its translation starts but stays in queued, and later snapshots
        // do not add it again.
        if (chunk.status == AsrChunkStatus::done && !p_.queued.contains(chunk.index)) {
          p_.queued.insert(chunk.index);
          p_.queue.append(chunk.index);
          added = true;
        }
      }
      if (added) {
        p_.wake->fire();
      }
    }
    if (scheduler->phase() == AsrSchedulerPhase::preparingModel) {
      c_.publishStage(SubtitleAsrStage::preparingModel, {.progress = scheduler->prepareProgress()});
    } else if (scheduler->phase() == AsrSchedulerPhase::recognizing) {
      c_.publishStage(SubtitleAsrStage::recognizing,
                      {.progress = scheduler->progress(), .pausedInBackground = scheduler->waiting()});
      liveTrack_.check();
    }
  }
  // This stands outside the cancellation check above, so a cancelled run is woken as well. The
  // flag lets the event fire from here once per run.
  if (!p_.recognitionEnded &&
      (scheduler->phase() == AsrSchedulerPhase::ready || scheduler->phase() == AsrSchedulerPhase::failed)) {
    p_.recognitionEnded = true;
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    ended->fire();
  }
}

// Waits on the current event and then puts a new one in its place, so the next wait starts with
// one that has not fired. The comparison leaves the event alone if it was replaced during the
// wait.
QCoro::Task<> SubtitleAsrPipeline::waitForWake() {
  const std::shared_ptr<AsyncEvent> wake = p_.wake;
  co_await wake->wait();
  if (p_.wake == wake) {
    p_.wake = std::make_shared<AsyncEvent>();
  }
}

// With windows 2, 3 and 7 queued, a position inside window 7 picks 7. A position inside window 5,
// which is not queued, picks 2, the first in the queue. The window stays queued; the pump removes
// it.
std::optional<int> SubtitleAsrPipeline::pickWindow() const {
  if (p_.queue.isEmpty()) {
    return std::nullopt;
  }
  if (c_.scheduler_) {
    if (const auto under = c_.scheduler_->chunkAt(c_.lastPosition_); under && p_.queue.contains(under->index)) {
      return under->index;
    }
  }
  return p_.queue.first();
}

QList<SubtitleCue> SubtitleAsrPipeline::windowCues(int index) const {
  if (!c_.scheduler_) {
    return {};
  }
  const auto it = c_.scheduler_->results().constFind(index);
  return it == c_.scheduler_->results().constEnd() ? QList<SubtitleCue>() : cuesOfWindowResult(*it);
}

QCoro::Task<> SubtitleAsrPipeline::windowPump(AsrRunInputs run) {
  QPointer<SubtitleAsrController> self(&c_);
  try {
    // The stop flags are read again on each round, after whatever the previous round waited for.
    while (!p_.stopPump && !c_.cancelRequested_ && !c_.disposed_) {
      const std::optional<int> window = pickWindow();
      if (!window) {
        if (p_.recognitionFinished) {
          break;
        }
        co_await waitForWake();
        if (!self) co_return;
        continue;
      }
      const QList<SubtitleCue> cues = windowCues(*window);
      // A window without cues needs no language and no charge. It counts as translated, so the
      // progress can still reach 1.
      if (cues.isEmpty()) {
        p_.queue.removeAll(*window);
        p_.translated.insert(*window);
        continue;
      }
      bool ready = co_await prepareWindowLanguage(run, *window);
      if (!self) co_return;
      // The window is still queued, so nothing is lost by waiting. A newly finished window or a
      // new playback position starts another attempt, perhaps with a different window.
      if (!ready && !p_.recognitionFinished) {
        co_await waitForWake();
        if (!self) co_return;
        continue;
      }
      // No more speech will be recognised, so a second refusal is final: the queue is emptied and
      // the remaining cues stay in the original language. If it succeeds, the window is picked
      // afresh.
      if (!ready) {
        ready = co_await prepareWindowLanguage(run, *window);
        if (!self) co_return;
        if (!ready) {
          p_.queue.clear();
          break;
        }
        continue;
      }
      if (p_.stopPump || c_.cancelRequested_ || c_.disposed_) {
        break;
      }
      // The window leaves the queue only now, after the language and the charge are settled.
      p_.queue.removeAll(*window);
      p_.inTranslation = *window;
      co_await translateWindow(run, *window, cues);
      if (!self) co_return;
      p_.inTranslation.reset();
      p_.translated.insert(*window);
      liveTrack_.check();
      if (p_.recognitionFinished) {
        c_.publishStage(SubtitleAsrStage::translating, {.progress = translatedWindowProgress()});
      }
    }
  } catch (...) {
    if (!self) co_return;
    // The error is stored rather than thrown, because the run awaits the pump only later. Firing
    // the event wakes the run even while recognition goes on.
    p_.pumpError = std::current_exception();
    p_.stopPump = true;
    p_.inTranslation.reset();
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    ended->fire();
  }
}

// Settles what has to hold before the first translation: language, model key, download permission
// and charge. Once the language is pinned, later calls return true at once, so the steps below run
// for the first window only. False means that the language is not known yet or is not translated.
QCoro::Task<bool> SubtitleAsrPipeline::prepareWindowLanguage(AsrRunInputs run, int window) {
  QPointer<SubtitleAsrController> self(&c_);
  if (!p_.pinnedLanguage.isEmpty()) {
    co_return true;
  }
  if (p_.originalOnly) {
    co_return false;
  }
  const RemoteConfig remote = c_.remoteConfig();
  // A language stored by an earlier run is looked up once per run. It is accepted only if it is
  // translatable, a translator exists and a model key can be formed for it.
  if (!p_.pinTried) {
    p_.pinTried = true;
    const std::optional<QString> pinned =
        c_.hasProductFolder() ? c_.pinStore_.read(p_.asrModelKey, c_.fileHash_) : std::nullopt;
    const std::optional<QString> key = pinned && isAsrTranslatableLanguage(*pinned) && c_.services_.translator
                                           ? mtModelVersionKey(remote, *pinned)
                                           : std::nullopt;
    if (key) {
      p_.pinnedLanguage = *pinned;
      p_.mtModelKey = *key;
      c_.logger_.info(QStringLiteral("subtitle asr pipeline language restored from pin"), {{"language", *pinned}});
      if (c_.scheduler_) c_.scheduler_->setPinnedLanguage(*pinned);
    }
  }
  if (p_.pinnedLanguage.isEmpty()) {
    const QString language = c_.scheduler_ ? c_.scheduler_->language() : QString();
    if (!isAsrTranslatableLanguage(language)) {
      // While recognition goes on, an unsupported or empty language is not final, because later
      // windows may change it. With "fr" the pump waits for now, and only after the end does the
      // run become original only.
      if (p_.recognitionFinished) {
        p_.originalOnly = true;
        p_.originalLanguage = language;
        c_.logger_.info(QStringLiteral("subtitle asr pipeline original only"), {{"language", language}});
      }
      co_return false;
    }
    const std::optional<QString> key = c_.services_.translator ? mtModelVersionKey(remote, language) : std::nullopt;
    if (!key) {
      throw SubtitleJobError(QStringLiteral("字幕翻译暂时不可用，请稍后再试"), QStringLiteral("MT_MODEL_UNAVAILABLE"));
    }
    p_.pinnedLanguage = language;
    if (c_.scheduler_) c_.scheduler_->setPinnedLanguage(language);
    p_.mtModelKey = *key;
    p_.translationCacheKey = translationCacheKey(c_.fileHash_, *key + QLatin1Char('|') + p_.asrModelKey, run.userId);
    c_.logger_.info(QStringLiteral("subtitle asr pipeline language pinned"),
                    {{"language", language}, {"window", window}});
    if (c_.hasProductFolder()) {
      c_.pinStore_.write(p_.asrModelKey, c_.fileHash_, language, *key);
    }
  }
  // A closed gate stops the run only if the translation model would have to be downloaded. The
  // translator exists here, since no language is pinned without one.
  if (run.gate && !run.gate()) {
    const bool needsDownload = co_await c_.services_.translator->needsModelDownload(p_.pinnedLanguage);
    if (!self) co_return false;
    if (needsDownload) {
      throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续生成字幕"), QStringLiteral("MT_WIFI_ONLY"));
    }
  }
  if (!p_.charged) {
    co_await c_.chargeForTranslation(run, p_.pinnedLanguage);
    if (!self) co_return false;
    // Set after the charge went through. If charging throws, the pump ends before any translation.
    p_.charged = true;
  }
  co_return true;
}

QString SubtitleAsrPipeline::windowKey() const {
  return p_.asrModelKey + QLatin1Char('|') + p_.mtModelKey + QLatin1Char('|') + p_.pinnedLanguage;
}

QCoro::Task<> SubtitleAsrPipeline::translateWindow(AsrRunInputs run, int window, QList<SubtitleCue> cues) {
  QPointer<SubtitleAsrController> self(&c_);
  const QString key = windowKey();
  // A window already stored under this key ends the work here, without calling the translator.
  if (c_.hasProductFolder() && c_.windowStore_.read(cues, c_.fileHash_, window, p_.pinnedLanguage, key)) {
    co_return;
  }
  // The lambdas below hold copies instead of this object, since they may be called after the
  // controller is gone.
  const std::shared_ptr<SubtitleTranslator> translator = c_.services_.translator;
  const QString language = p_.pinnedLanguage;
  const std::function<bool()> gate = run.gate;
  auto cancelled = [self] { return !self || self->cancelRequested_; };
  CueTranslatePass pass = [translator, gate, cancelled, language](QList<SubtitleCue> batch,
                                                                  TranslateProgressFn progress) {
    return translator->translateCues(gate, std::move(batch), cancelled, language, std::move(progress));
  };
  TranslateProgressFn onProgress = [self](const TranslateProgress &p) {
    if (!self || self->disposed_ || self->cancelRequested_) return;
    self->services_.notice->update(p.phase == SubtitleTranslatePhase::preparingModel ? QStringLiteral("正在准备翻译")
                                                                                     : QStringLiteral("正在翻译字幕"),
                                   int(std::clamp(p.value * 100.0, 0.0, 100.0)));
  };
  const TranslationGuardConfig guard = p_.guard.value_or(TranslationGuardConfig::fromConfig(c_.remoteConfig()));
  auto job = translateWithRetry(pass, cues, guard, &c_.logger_, onProgress);
  const QList<SubtitleCue> translated = co_await std::move(job);
  // The null check comes first, so c_ is not read after its destruction. A result that arrives
  // after a cancellation is not stored.
  if (!self || c_.cancelRequested_ || c_.disposed_) {
    throw asrCancelledError();
  }
  if (c_.hasProductFolder()) {
    c_.windowStore_.write(translated, c_.fileHash_, window, language, key);
  } else {
    unsavedWindows_.insert(window, translated);
  }
}

double SubtitleAsrPipeline::translatedWindowProgress() const {
  // At least one window is assumed, which avoids a division by zero. With 3 of 8 windows
  // translated the progress is 0.375.
  const int windows = c_.scheduler_ ? std::max(1, int(c_.scheduler_->chunksSnapshot().size())) : 1;
  return std::clamp(double(p_.translated.size()) / double(windows), 0.0, 1.0);
}

QCoro::Task<> SubtitleAsrPipeline::finishRun(AsrRunInputs run) {
  // From here on, scheduler changes queue no more windows and a new playback position no longer
  // wakes the pump.
  p_.active = false;
  c_.pinStore_.clear(c_.fileHash_);
  AsrRecognised recognised;
  recognised.language = !p_.pinnedLanguage.isEmpty() ? p_.pinnedLanguage : p_.originalLanguage;
  // The cues are collected without the quality guard. The guard settings travel along, so the
  // controller can apply them.
  recognised.collected = liveTrack_.collect(false);
  if (recognised.collected.isEmpty()) {
    throw SubtitleJobError(QStringLiteral("这个视频里没有人声，暂时无法生成字幕"), QStringLiteral("ASR_NO_SPEECH"));
  }
  recognised.guard = p_.guard.value_or(TranslationGuardConfig::fromConfig(c_.remoteConfig()));
  recognised.originalOnly = p_.originalOnly;
  recognised.asrModelKey = p_.asrModelKey;
  recognised.translationCacheKey = p_.translationCacheKey;
  recognised.translatedWindows = p_.translated.size();
  auto finishing = c_.finishRun(std::move(run), std::move(recognised));
  co_await std::move(finishing);
}

}  // namespace ovra
