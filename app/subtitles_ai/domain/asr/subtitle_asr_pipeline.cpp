// The recognition run of the generation controller and its window pipeline: the scheduler's listener
// queues finished windows, the window pump settles the language, charges once and translates window
// after window, and the live preview follows both.
#include "app/player/subtitles/subtitle_cue_builder.h"
#include "app/player/subtitles/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"

#include <QPointer>

#include <cmath>

namespace ovra {

namespace {

bool isPipelineLanguage(const QString &language) {
  return language == QLatin1String("en") || language == QLatin1String("ja") || language == QLatin1String("ko") ||
         language == QLatin1String("ru");
}

SubtitleJobError pipelineCancelled() {
  return SubtitleJobError(QStringLiteral("已取消生成字幕"), QStringLiteral("MT_CANCELLED"));
}

QList<SubtitleCue> cuesOfWindowResult(const AsrWindowResult &window) {
  QList<AsrSegment> segments = window.segments;
  std::stable_sort(segments.begin(), segments.end(),
                   [](const AsrSegment &a, const AsrSegment &b) { return a.start < b.start; });
  return cuesFromAsrSegments(segments);
}

}  // namespace

QCoro::Task<> SubtitleAsrController::runRecognition(RunInputs run, SubtitleAsrConfig config, QString asrModelKey,
                                                    TranslationGuardConfig guard) {
  QPointer<SubtitleAsrController> self(this);
  SubtitleAsrScheduler::Services schedulerServices{services_.engine,      services_.repository, services_.chunks,
                                                   services_.notice,      services_.deviceState, services_.foreground,
                                                   services_.clock,       services_.timers};
  scheduler_ = std::shared_ptr<SubtitleAsrScheduler>(new SubtitleAsrScheduler(std::move(schedulerServices)),
                                                     [](SubtitleAsrScheduler *s) {
                                                       s->dispose();
                                                       s->deleteLater();
                                                     });
  const std::shared_ptr<SubtitleAsrScheduler> scheduler = scheduler_;
  p_ = Pipeline{};
  unsavedWindows_.clear();
  p_.active = true;
  p_.asrModelKey = asrModelKey;
  p_.guard = guard;
  schedulerListener_ = connect(scheduler.get(), &SubtitleAsrScheduler::changed, this,
                               &SubtitleAsrController::onSchedulerChanged);
  pumpTask_.emplace(windowPump(run));  // runs beside the scheduler; awaited once recognition ended
  publishStage(SubtitleAsrStage::preparingModel, {.progress = 0});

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
  disconnect(schedulerListener_);
  if (waitFailure) {
    std::rethrow_exception(waitFailure);
  }

  if (cancelRequested_ || disposed_) {
    takeSchedulerOut();
    auto stopping = stopPumpAndWait();
    co_await std::move(stopping);
    throw pipelineCancelled();
  }
  if (p_.pumpError) {
    takeSchedulerOut();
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
    if (ledger_) ledger_->forgetCharge();
    throw SubtitleJobError(scheduler->errorMessage().value_or(QStringLiteral("字幕生成失败，请重试")),
                           QStringLiteral("ASR_FAILED"));
  }
  p_.recognitionFinished = true;
  p_.wake->fire();
  if (!p_.originalOnly && (!p_.queue.isEmpty() || p_.inTranslation)) {
    publishStage(SubtitleAsrStage::translating, {.progress = translatedWindowProgress()});
  }
  if (pumpTask_) {
    QCoro::Task<> pump = std::move(*pumpTask_);
    pumpTask_.reset();
    co_await std::move(pump);
    if (!self) co_return;
  }
  if (cancelRequested_ || disposed_) {
    takeSchedulerOut();
    throw pipelineCancelled();
  }
  if (p_.pumpError) {
    rethrowPumpError();
  }
  auto finishing = finishRun(run);
  co_await std::move(finishing);
}

QCoro::Task<> SubtitleAsrController::stopPumpAndWait() {
  p_.stopPump = true;
  p_.wake->fire();
  if (pumpTask_) {
    QCoro::Task<> pump = std::move(*pumpTask_);
    pumpTask_.reset();
    co_await std::move(pump);
  }
}

void SubtitleAsrController::rethrowPumpError() {
  p_.active = false;
  try {
    std::rethrow_exception(p_.pumpError);
  } catch (const SubtitleJobError &) {
    throw;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("subtitle asr failed"), {}, error);
  }
  throw SubtitleJobError(QStringLiteral("字幕生成失败，请重试"), QStringLiteral("ASR_FAILED"));
}

void SubtitleAsrController::onSchedulerChanged() {
  const std::shared_ptr<SubtitleAsrScheduler> scheduler = scheduler_;
  if (!scheduler) {
    return;
  }
  if (!disposed_ && !cancelRequested_ && busy_) {
    if (p_.active) {
      bool added = false;
      for (const AsrChunk &chunk : scheduler->chunksSnapshot()) {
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
      publishStage(SubtitleAsrStage::preparingModel, {.progress = scheduler->prepareProgress()});
    } else if (scheduler->phase() == AsrSchedulerPhase::recognizing) {
      publishStage(SubtitleAsrStage::recognizing,
                   {.progress = scheduler->progress(), .pausedInBackground = scheduler->waiting()});
      checkLivePreview();
    }
  }
  if (!p_.recognitionEnded &&
      (scheduler->phase() == AsrSchedulerPhase::ready || scheduler->phase() == AsrSchedulerPhase::failed)) {
    p_.recognitionEnded = true;
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    ended->fire();
  }
}

QCoro::Task<> SubtitleAsrController::waitForWake() {
  const std::shared_ptr<AsyncEvent> wake = p_.wake;
  co_await wake->wait();
  if (p_.wake == wake) {
    p_.wake = std::make_shared<AsyncEvent>();
  }
}

std::optional<int> SubtitleAsrController::pickWindow() const {
  if (p_.queue.isEmpty()) {
    return std::nullopt;
  }
  if (scheduler_) {
    if (const auto under = scheduler_->chunkAt(lastPosition_); under && p_.queue.contains(under->index)) {
      return under->index;
    }
  }
  return p_.queue.first();
}

QList<SubtitleCue> SubtitleAsrController::windowCues(int index) const {
  if (!scheduler_) {
    return {};
  }
  const auto it = scheduler_->results().constFind(index);
  return it == scheduler_->results().constEnd() ? QList<SubtitleCue>() : cuesOfWindowResult(*it);
}

QCoro::Task<> SubtitleAsrController::windowPump(RunInputs run) {
  QPointer<SubtitleAsrController> self(this);
  try {
    while (!p_.stopPump && !cancelRequested_ && !disposed_) {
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
      if (cues.isEmpty()) {
        p_.queue.removeAll(*window);
        p_.translated.insert(*window);
        continue;
      }
      bool ready = co_await prepareWindowLanguage(run, *window);
      if (!self) co_return;
      if (!ready && !p_.recognitionFinished) {
        co_await waitForWake();
        if (!self) co_return;
        continue;
      }
      if (!ready) {
        ready = co_await prepareWindowLanguage(run, *window);
        if (!self) co_return;
        if (!ready) {
          p_.queue.clear();
          break;
        }
        continue;
      }
      if (p_.stopPump || cancelRequested_ || disposed_) {
        break;
      }
      p_.queue.removeAll(*window);
      p_.inTranslation = *window;
      co_await translateWindow(run, *window, cues);
      if (!self) co_return;
      p_.inTranslation.reset();
      p_.translated.insert(*window);
      checkLivePreview();
      if (p_.recognitionFinished) {
        publishStage(SubtitleAsrStage::translating, {.progress = translatedWindowProgress()});
      }
    }
  } catch (...) {
    if (!self) co_return;
    p_.pumpError = std::current_exception();
    p_.stopPump = true;
    p_.inTranslation.reset();
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    ended->fire();
  }
}

QCoro::Task<bool> SubtitleAsrController::prepareWindowLanguage(RunInputs run, int window) {
  QPointer<SubtitleAsrController> self(this);
  if (!p_.pinnedLanguage.isEmpty()) {
    co_return true;
  }
  if (p_.originalOnly) {
    co_return false;
  }
  const RemoteConfig remote = remoteConfig();
  if (!p_.pinTried) {
    p_.pinTried = true;
    const std::optional<QString> pinned =
        hasProductFolder() ? pinStore_.read(p_.asrModelKey, fileHash_) : std::nullopt;
    const std::optional<QString> key =
        pinned && isPipelineLanguage(*pinned) && services_.translator ? mtModelVersionKey(remote, *pinned) : std::nullopt;
    if (key) {
      p_.pinnedLanguage = *pinned;
      p_.mtModelKey = *key;
      logger_.info(QStringLiteral("subtitle asr pipeline language restored from pin"), {{"language", *pinned}});
      if (scheduler_) scheduler_->setPinnedLanguage(*pinned);
    }
  }
  if (p_.pinnedLanguage.isEmpty()) {
    const QString language = scheduler_ ? scheduler_->language() : QString();
    if (!isPipelineLanguage(language)) {
      if (p_.recognitionFinished) {
        p_.originalOnly = true;
        p_.originalLanguage = language;
        logger_.info(QStringLiteral("subtitle asr pipeline original only"), {{"language", language}});
      }
      co_return false;
    }
    const std::optional<QString> key = services_.translator ? mtModelVersionKey(remote, language) : std::nullopt;
    if (!key) {
      throw SubtitleJobError(QStringLiteral("字幕翻译暂时不可用，请稍后再试"), QStringLiteral("MT_MODEL_UNAVAILABLE"));
    }
    p_.pinnedLanguage = language;
    if (scheduler_) scheduler_->setPinnedLanguage(language);
    p_.mtModelKey = *key;
    p_.translationCacheKey = translationCacheKey(fileHash_, *key + QLatin1Char('|') + p_.asrModelKey, run.userId);
    logger_.info(QStringLiteral("subtitle asr pipeline language pinned"), {{"language", language}, {"window", window}});
    if (hasProductFolder()) {
      pinStore_.write(p_.asrModelKey, fileHash_, language, *key);
    }
  }
  if (run.gate && !run.gate()) {
    const bool needsDownload = co_await services_.translator->needsModelDownload(p_.pinnedLanguage);
    if (!self) co_return false;
    if (needsDownload) {
      throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续生成字幕"), QStringLiteral("MT_WIFI_ONLY"));
    }
  }
  if (!p_.charged) {
    co_await chargeForTranslation(run, p_.pinnedLanguage);
    if (!self) co_return false;
    p_.charged = true;
  }
  co_return true;
}

QString SubtitleAsrController::windowKey() const {
  return p_.asrModelKey + QLatin1Char('|') + p_.mtModelKey + QLatin1Char('|') + p_.pinnedLanguage;
}

QCoro::Task<> SubtitleAsrController::translateWindow(RunInputs run, int window, QList<SubtitleCue> cues) {
  QPointer<SubtitleAsrController> self(this);
  const QString key = windowKey();
  if (hasProductFolder() && windowStore_.read(cues, fileHash_, window, p_.pinnedLanguage, key)) {
    co_return;
  }
  const std::shared_ptr<SubtitleTranslator> translator = services_.translator;
  const QString language = p_.pinnedLanguage;
  const NetworkGate gate = run.gate;
  auto cancelled = [self] { return !self || self->cancelRequested_; };
  CueTranslatePass pass = [translator, gate, cancelled, language](QList<SubtitleCue> batch, TranslateProgressFn progress) {
    return translator->translateCues(gate, std::move(batch), cancelled, language, std::move(progress));
  };
  TranslateProgressFn onProgress = [self](const TranslateProgress &p) {
    if (!self || self->disposed_ || self->cancelRequested_) return;
    self->services_.notice->update(p.phase == SubtitleTranslatePhase::preparingModel ? QStringLiteral("正在准备翻译")
                                                                                    : QStringLiteral("正在翻译字幕"),
                                   int(std::clamp(p.value * 100.0, 0.0, 100.0)));
  };
  const TranslationGuardConfig guard = p_.guard.value_or(TranslationGuardConfig::fromConfig(remoteConfig()));
  auto job = translateWithRetry(pass, cues, guard, &logger_, onProgress);
  const QList<SubtitleCue> translated = co_await std::move(job);
  if (!self || cancelRequested_ || disposed_) {
    throw pipelineCancelled();
  }
  if (hasProductFolder()) {
    windowStore_.write(translated, fileHash_, window, language, key);
  } else {
    unsavedWindows_.insert(window, translated);
  }
}

double SubtitleAsrController::translatedWindowProgress() const {
  const int windows = scheduler_ ? std::max(1, int(scheduler_->chunksSnapshot().size())) : 1;
  return std::clamp(double(p_.translated.size()) / double(windows), 0.0, 1.0);
}

void SubtitleAsrController::checkLivePreview() {
  if (!p_.active || liveRefreshInFlight_ || !scheduler_) {
    return;
  }
  int done = 0;
  for (const AsrChunk &chunk : scheduler_->chunksSnapshot()) {
    done += chunk.status == AsrChunkStatus::done ? 1 : 0;
  }
  const int translated = int(p_.translated.size());
  if (done == p_.lastLiveDone && translated == p_.lastLiveTranslated) {
    return;
  }
  liveRefreshInFlight_ = true;
  refreshLivePreview(done, translated);
  liveRefreshInFlight_ = false;
}

void SubtitleAsrController::refreshLivePreview(int done, int translated) {
  const auto stillRunning = [this] {
    return !disposed_ && busy_ && state_.stage != SubtitleAsrStage::ready && state_.stage != SubtitleAsrStage::failed;
  };
  if (!stillRunning()) {
    return;
  }
  const QList<SubtitleCue> cues = collectCues(true);
  if (cues.isEmpty()) {
    return;
  }
  const std::optional<QString> path =
      hasProductFolder() ? products_.writeLiveTrack(currentFile_, fileHash_, cues) : std::nullopt;
  if (!path) {
    return;
  }
  liveTrackPath_ = path;
  liveRevision_ += 1;
  p_.lastLiveDone = done;
  p_.lastLiveTranslated = translated;
  if (!cancelRequested_ && p_.active && stillRunning() && scheduler_) {
    if (!p_.recognitionFinished) {
      publishStage(SubtitleAsrStage::recognizing,
                   {.progress = scheduler_->progress(), .pausedInBackground = scheduler_->waiting()});
    } else {
      publishStage(SubtitleAsrStage::translating, {.progress = translatedWindowProgress()});
    }
  }
}

QList<SubtitleCue> SubtitleAsrController::collectCues(bool withGuard) const {
  QList<SubtitleCue> all;
  if (!scheduler_) {
    return all;
  }
  const QString key = windowKey();
  for (const AsrChunk &chunk : scheduler_->chunksSnapshot()) {
    if (chunk.status != AsrChunkStatus::done) {
      continue;
    }
    QList<SubtitleCue> cues = windowCues(chunk.index);
    if (cues.isEmpty()) {
      continue;
    }
    if (!p_.pinnedLanguage.isEmpty() && p_.translated.contains(chunk.index)) {
      if (!hasProductFolder()) {
        cues = unsavedWindows_.value(chunk.index, cues);
      } else if (const auto texts = windowStore_.read(cues, fileHash_, chunk.index, p_.pinnedLanguage, key)) {
        cues = mergeTranslations(cues, *texts);
      }
    }
    if (withGuard && p_.guard) {
      cues = TranslationQualityGuard::applyToCues(cues, *p_.guard).cues;
    }
    all.append(cues);
  }
  return all;
}

}  // namespace ovra
