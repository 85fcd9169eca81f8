/*
 * Drives subtitle generation for one video at a time and publishes its progress as complete
 * states. generate calls runOnce, which either reuses a cached track through reuse_ or recognises
 * speech through pipeline_; finishRun exports and stores a recognised result, and endRun refunds a
 * failed run, releases the engines and reopens the controller. busy_ keeps runs from overlapping,
 * and disposed_ silences publishing. The controller can be destroyed while a coroutine is
 * suspended, so a QPointer is checked after a co_await before members are used again.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace ovra {

namespace {

const QString kGenerationFailed = QStringLiteral("字幕生成失败，请重试");

std::shared_ptr<SubtitleAsrChunks> chunksOver(const QString &subtitleMtDir) {
  return std::make_shared<SubtitleAsrChunks>(subtitleMtDir);
}

}  // namespace

QString toString(SubtitleAsrStage stage) {
  // Indexed by the enum's integer value, so the list must follow the enum's order and grow with
  // it: value 2 gives "SubtitleAsrStage.recognizing". A value beyond the list would read past its
  // end.
  static const char *const names[] = {"idle", "preparingModel", "recognizing", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleAsrStage.") + QString::fromLatin1(names[int(stage)]);
}

QString toString(SubtitleTranslateStage stage) {
  // This list has no recognizing entry, so value 2 means "translating" here.
  static const char *const names[] = {"idle", "preparingModel", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleTranslateStage.") + QString::fromLatin1(names[int(stage)]);
}

SubtitleAsrController::SubtitleAsrController(QObject *parent) : SubtitleAsrController(Services{}, parent) {}

// The stores read their folder from services_, and members are initialised in declaration order,
// so services_ must stay declared before them.
SubtitleAsrController::SubtitleAsrController(Services services, QObject *parent)
    : QObject(parent),
      services_(std::move(services)),
      cache_(QDir(services_.subtitleMtDir)),
      windowStore_(services_.subtitleMtDir),
      pinStore_(services_.subtitleMtDir),
      products_(services_.subtitleMtDir, services_.subtitlesDir.isEmpty() ? QDir() : QDir(services_.subtitlesDir),
                cache_, AppLogger(QStringLiteral("subtitle.asr.controller"))) {
  // Filled in here so that chargeForTranslation and endRun can use the notice without a null
  // check.
  if (!services_.notice) {
    services_.notice = std::make_shared<BackgroundWorkNotice>();
  }
  // An empty folder would turn the chunk paths into relative ones under the working folder, so
  // without a folder there is no chunk cache.
  if (!services_.chunks && !services_.subtitleMtDir.isEmpty()) {
    services_.chunks = chunksOver(services_.subtitleMtDir);
  }
  // Without a folder for refund markers or without a charge service ledger_ stays null. Refunds
  // then do nothing, and chargeForTranslation falls back to its own network check.
  if (!services_.subtitleMtDir.isEmpty() && services_.chargeApi) {
    ledger_ = std::make_shared<SubtitleChargeLedger>(
        refundMarkerFolder(), services_.chargeApi, AppLogger(QStringLiteral("subtitle.asr.controller")),
        SubtitleChargeLedger::LogTexts{QStringLiteral("subtitle asr refunded"),
                                       QStringLiteral("subtitle asr refund deferred")});
  }
}

SubtitleAsrController::~SubtitleAsrController() { dispose(); }

QString SubtitleAsrController::refundMarkerFolder() const {
  return QDir(services_.subtitleMtDir).filePath(QStringLiteral("refunds-asr"));
}

RemoteConfig SubtitleAsrController::remoteConfig() const {
  return services_.config ? services_.config() : RemoteConfig::bundled();
}

// With no configuration source the feature counts as on, and the bundled configuration is not
// asked. With a source, a missing key means off.
bool SubtitleAsrController::isEnabled() const {
  return !services_.config || services_.config().getBool(QStringLiteral("subtitle.translate.enabled"), false);
}

bool SubtitleAsrController::isWindowRecognizedAt(Duration position) const {
  if (scheduler_) {
    const QList<AsrChunk> chunks = scheduler_->chunksSnapshot();
    if (chunks.isEmpty()) {
      return false;
    }
    // The scheduler's own rule for the window under a position.
    return scheduler_->isChunkDoneAt(position);
  }
  if (windowFlags_.isEmpty() || windowLength_.count() <= 0 || position.count() < 0) {
    return false;
  }
  // With 120-second windows, position 250 s falls in window 2. Negative positions were turned away
  // above because division rounds toward zero and would put -5 s in window 0.
  const qint64 index = position / windowLength_;
  return index < windowFlags_.size() && windowFlags_[qsizetype(index)];
}

QCoro::Task<> SubtitleAsrController::resumePendingRefunds(QString userId) {
  // The local shared pointer keeps the ledger alive through the co_await even if the controller is
  // destroyed meanwhile.
  if (const std::shared_ptr<SubtitleChargeLedger> ledger = ledger_) {
    co_await ledger->resumePendingRefunds(userId);
  }
}

void SubtitleAsrController::publish(SubtitleAsrState state) {
  if (disposed_) {
    return;
  }
  // The serial grows only when a state carries a notice: after serial 4, a notice gets 5 and a
  // following state without one keeps 5. A listener can thus show the same text twice when it was
  // raised twice, and once when it was not.
  state.noticeSerial = state.notice ? ++noticeCounter_ : noticeCounter_;
  state.progress = std::clamp(state.progress, 0.0, 1.0);
  state_ = std::move(state);
  emit stateChanged();
}

// Builds a fresh state instead of changing the old one, so whatever the caller leaves out of
// values returns to its default. The live track's path and revision come from the members and need
// not be passed.
void SubtitleAsrController::publishStage(SubtitleAsrStage stage, AsrStageValues values) {
  SubtitleAsrState state;
  state.stage = stage;
  state.progress = values.progress;
  state.errorMessage = std::move(values.errorMessage);
  state.errorCode = std::move(values.errorCode);
  state.outputPath = std::move(values.outputPath);
  state.liveTrackPath = liveTrackPath_;
  state.liveTrackRevision = liveRevision_;
  state.language = std::move(values.language);
  state.translated = values.translated;
  state.notice = std::move(values.notice);
  state.pausedInBackground = values.pausedInBackground;
  state.resumable = values.resumable;
  state.regenerationOffered = values.regenerationOffered;
  publish(std::move(state));
}

void SubtitleAsrController::fail(const QString &message, const QString &code) {
  publishStage(SubtitleAsrStage::failed, {.errorMessage = message, .errorCode = code});
}

QCoro::Task<bool> SubtitleAsrController::attachFile(Duration duration, QString file) {
  // The file already attached is refused as well. Since runOnce and clearGeneratedSubtitle also
  // set currentFile_, this does not restore a track over their outcome.
  if (busy_ || disposed_ || !isEnabled() || duration.count() <= 0 || currentFile_ == file || !hasProductFolder()) {
    co_return false;
  }
  auto restoring = reuse_.restore(duration, std::move(file));
  const bool restored = co_await std::move(restoring);
  co_return restored;
}

QCoro::Task<> SubtitleAsrController::generate(NetworkGate networkGate, Duration duration, bool online, QString userId,
                                              QString file, bool member, bool regenerate) {
  if (busy_ || disposed_) {
    co_return;
  }
  QPointer<SubtitleAsrController> self(this);
  std::optional<SubtitleAsrState> remembered;
  std::optional<QList<SubtitleCue>> rememberedCues;
  // Remembered before runOnce, which clears currentCues_ and publishes states of its own.
  if (regenerate && state_.stage == SubtitleAsrStage::ready) {
    remembered = state_;
    rememberedCues = currentCues_;
  }
  RunInputs run{std::move(networkGate), online, std::move(userId), member, QString(), std::move(file), duration};
  co_await runOnce(std::move(run), regenerate);
  if (!self || disposed_) {
    co_return;
  }
  // A regeneration that did not work never leaves the user without the track that did.
  if (remembered && state_.stage != SubtitleAsrStage::ready) {
    // A cancelled regeneration comes here too, because endRun publishes idle for it. The cues and
    // the state go back together so that they describe the same track.
    currentCues_ = rememberedCues;
    SubtitleAsrState restored = *remembered;
    restored.notice = QStringLiteral("重新生成没成功，已保留原字幕");
    publish(std::move(restored));
    logger_.info(QStringLiteral("subtitle asr regenerate failed (kept previous)"));
  }
}

QCoro::Task<bool> SubtitleAsrController::mayRecognitionStart(NetworkGate gate, SubtitleAsrConfig config) {
  // No gate, or a gate answering true, lets the run start without asking the engine or the
  // repository.
  if (!gate || gate()) {
    co_return true;
  }
  QPointer<SubtitleAsrController> self(this);
  AsrCapabilities caps;
  if (services_.engine) {
    caps = co_await services_.engine->capabilities();
    if (!self) co_return false;
  }
  // A device without the recogniser downloads nothing: the run goes on to say it is not supported.
  const std::optional<AsrModelSpec> model = config.chooseModel(caps.totalRamMb);
  if (!caps.supported || !model || !services_.repository) {
    co_return true;
  }
  // A closed gate holds back the model download, not the recognition: with the package already
  // installed the run may start.
  const bool installed = co_await services_.repository->isInstalled(*model);
  co_return installed;
}

QCoro::Task<> SubtitleAsrController::runOnce(RunInputs run, bool regenerate) {
  QPointer<SubtitleAsrController> self(this);
  currentFile_ = run.file;
  if (!isEnabled()) {
    fail(QStringLiteral("字幕翻译暂未开放"), QStringLiteral("MT_DISABLED"));
    co_return;
  }
  // Windows are counted in whole milliseconds: a shorter duration would give a run without an end.
  if (run.duration < std::chrono::milliseconds(1)) {
    fail(QStringLiteral("视频还没准备好，请稍后再试"), QStringLiteral("ASR_NO_DURATION"));
    co_return;
  }
  // Set after the early refusals, which return without endRun. From here on the run has to reach
  // endRun, the place where busy_ is cleared.
  busy_ = true;
  cancelRequested_ = false;
  if (ledger_) ledger_->forgetCharge();
  currentCues_.reset();
  liveTrackPath_.reset();
  windowFlags_.clear();
  liveRevision_ = 0;
  windowLength_ = Duration(0);
  run.requestId = newRequestId();
  logger_.info(QStringLiteral("subtitle asr started"));

  // A co_await is not allowed inside a catch block, and endRun has to await the refund. The error
  // is therefore carried out of the handlers and dealt with below.
  std::optional<SubtitleJobError> refused;
  std::exception_ptr unexpected;
  try {
    // The previous run's scheduler goes first, so that its signals cannot mix into this run's
    // state.
    takeSchedulerOut();
    co_await resumePendingRefunds(run.userId);
    if (!self) co_return;
    fileHash_ = co_await fileFingerprint(run.file);
    if (!self) co_return;
    const RemoteConfig remote = remoteConfig();
    const SubtitleAsrConfig config = SubtitleAsrConfig::fromConfig(remote);
    const QString modelKey = config.modelKey();
    const TranslationGuardConfig guard = TranslationGuardConfig::fromConfig(remote);
    std::optional<CachedAsrTrack> cached;
    // A regeneration skips the cached track, which would otherwise just be returned again.
    if (!regenerate && hasProductFolder()) {
      cached = cache_.readAsrTrack(fileHash_, modelKey);
    }
    if (cached) {
      auto reusing = reuse_.runCachedPath(run, *cached, modelKey, guard);
      co_await std::move(reusing);
    } else if (!run.online && !run.member) {
      throw SubtitleJobError(QStringLiteral("需要联网确认本次翻译，连接网络后再试"), QStringLiteral("MT_NEED_NETWORK"));
    } else {
      const bool allowed = co_await mayRecognitionStart(run.gate, config);
      if (!self) co_return;
      if (!allowed) {
        throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续生成字幕"), QStringLiteral("MT_WIFI_ONLY"));
      }
      auto recognising = pipeline_.runRecognition(run, config, modelKey, guard);
      co_await std::move(recognising);
    }
  } catch (const SubtitleJobError &error) {
    refused = error;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (!self) co_return;
  auto ending = endRun(run, refused, unexpected);
  co_await std::move(ending);
}

// Closes a run whether it worked or not. A refusal keeps its own message and code, except
// MT_CANCELLED, which returns to idle; other exceptions are logged and shown as the general
// failure. The refund is awaited before the outcome is published.
QCoro::Task<> SubtitleAsrController::endRun(RunInputs run, std::optional<SubtitleJobError> refused,
                                            std::exception_ptr unexpected) {
  QPointer<SubtitleAsrController> self(this);
  if (refused) {
    co_await refund(run.userId);
    if (!self) co_return;
    if (!disposed_) {
      if (refused->code() == QLatin1String("MT_CANCELLED")) {
        publish(SubtitleAsrState::idle());
      } else {
        fail(refused->message(), refused->code());
      }
    }
  } else if (unexpected) {
    logger_.warning(QStringLiteral("subtitle asr failed"), {}, unexpected);
    co_await refund(run.userId);
    if (!self) co_return;
    fail(kGenerationFailed, QStringLiteral("ASR_FAILED"));
  }

  if (noticeActive_) {
    noticeActive_ = false;
    services_.notice->stop();
  }
  if (services_.engine) {
    // A failing release is swallowed here and below so that it cannot keep the code from reaching
    // the end, where busy_ is cleared; otherwise later runs would be refused.
    try {
      co_await services_.engine->release();
    } catch (...) {
    }
    if (!self) co_return;
  }
  if (services_.translator) {
    try {
      co_await services_.translator->releaseModels();
    } catch (...) {
    }
    if (!self) co_return;
  }
  if (ledger_) ledger_->forgetCharge();
  // Cleared last, after the engines are released, so a new run cannot start on models still being
  // unloaded. A generate call made while the failure is being published is therefore ignored.
  busy_ = false;
}

void SubtitleAsrController::takeSchedulerOut() {
  if (std::shared_ptr<SubtitleAsrScheduler> old = std::exchange(scheduler_, nullptr)) {
    // Disconnected before cancel, so that signals raised by the cancelling do not reach this
    // controller. scheduler_ is already null at this point, so code called back from here finds no
    // scheduler.
    disconnect(schedulerListener_);
    old->cancel();  // not awaited: the old run is over either way
    old->dispose();
  }
}

QCoro::Task<> SubtitleAsrController::refund(QString userId) {
  if (const std::shared_ptr<SubtitleChargeLedger> ledger = ledger_) {
    co_await ledger->refundCharge(userId);
  }
}

QCoro::Task<> SubtitleAsrController::chargeForTranslation(const RunInputs &run, const QString &language) {
  QPointer<SubtitleAsrController> self(this);
  if (const std::shared_ptr<SubtitleChargeLedger> ledger = ledger_) {
    co_await ledger->charge(language, run.online, run.requestId, run.userId, run.member);
    if (!self) co_return;
  } else if (!run.online && !run.member) {
    throw SubtitleJobError(QStringLiteral("需要联网确认本次翻译，连接网络后再试"), QStringLiteral("MT_NEED_NETWORK"));
  }
  // Set after the charge went through: a throw above leaves it false, and endRun then has no
  // notice to stop.
  noticeActive_ = true;
  services_.notice->start(QStringLiteral("正在翻译字幕"));
}

void SubtitleAsrController::storeProducts(const QList<SubtitleCue> &collected, const QString &language,
                                          const QString &asrModelKey) {
  if (!hasProductFolder()) {
    return;  // before the storage root exists nothing is kept (and nothing lands in the working folder)
  }
  // Callers pass the cues as collected, before the quality guard. The cached path is given the
  // current guard, so changed guard settings need no new recognition.
  cache_.writeAsrTrack(collected, fileHash_, language, asrModelKey);
  products_.writeGenerationMarker(fileHash_);
}

QCoro::Task<> SubtitleAsrController::finishRun(RunInputs run, AsrRecognised recognised) {
  QPointer<SubtitleAsrController> self(this);
  const QString language = recognised.language;
  const QList<SubtitleCue> &collected = recognised.collected;
  const TranslationGuardConfig guard = recognised.guard;
  // The guarded cues are exported and shown, while the collected ones go to the caches.
  const TranslationQualityStats stats = TranslationQualityGuard::applyToCues(collected, guard);
  logTranslationQuality(logger_, stats, guard);
  // An empty language means that none was determined; the track is then ready without a notice,
  // whereas a known language gets the original-only notice.
  if (recognised.originalOnly || language.isEmpty()) {
    const QString path = products_.exportTrack(run.file, stats.cues);
    storeProducts(collected, language, recognised.asrModelKey);
    currentCues_ = stats.cues;
    publishStage(SubtitleAsrStage::ready,
                 {.outputPath = path,
                  .language = language,
                  .translated = false,
                  .notice = language.isEmpty() ? std::nullopt : std::optional<QString>(kAsrOriginalOnlyNotice)});
    logger_.info(QStringLiteral("subtitle asr finished (original only)"),
                 {{"language", language}, {"cues", stats.cues.size()}});
    co_return;
  }
  // The guard can reject every translation. The user then keeps the original text, the charge is
  // refunded first, and the translations are not written to the cache.
  if (!hasChineseTranslation(stats.cues)) {
    co_await refund(run.userId);
    if (!self) co_return;
    const QString path = products_.exportTrack(run.file, stats.cues);
    storeProducts(collected, language, recognised.asrModelKey);
    currentCues_ = stats.cues;
    publishStage(
        SubtitleAsrStage::ready,
        {.outputPath = path, .language = language, .translated = false, .notice = kAsrNothingTranslatedNotice});
    logger_.info(QStringLiteral("subtitle asr finished (guard fallback)"),
                 {{"cues", stats.cues.size()}, {"language", language}});
    co_return;
  }
  if (recognised.translationCacheKey) {
    co_await cache_.writeTranslations(*recognised.translationCacheKey, collected, language);
    if (!self) co_return;
  }
  const QString path = products_.exportTrack(run.file, stats.cues);
  storeProducts(collected, language, recognised.asrModelKey);
  // Settled after the export and the stores, so an exception from one of those steps comes while
  // the charge is still open.
  if (const std::shared_ptr<SubtitleChargeLedger> ledger = ledger_) co_await ledger->settle();
  if (!self) co_return;
  currentCues_ = stats.cues;
  // Used for the log line below; a run without a scheduler reports 0 windows.
  const int windows = scheduler_ ? int(scheduler_->chunksSnapshot().size()) : 0;
  publishStage(SubtitleAsrStage::ready,
               {.outputPath = path, .language = language, .notice = coverageNotice(stats, guard)});
  logger_.info(QStringLiteral("subtitle asr finished"), {{"cues", stats.cues.size()},
                                                         {"language", language},
                                                         {"windows", windows},
                                                         {"translatedWindows", recognised.translatedWindows}});
}

QCoro::Task<bool> SubtitleAsrController::clearGeneratedSubtitle(QString file) {
  if (busy_ || disposed_) {
    co_return false;
  }
  QPointer<SubtitleAsrController> self(this);
  try {
    QString fileHash = currentFile_ == file && !fileHash_.isEmpty() ? fileHash_ : QString();
    if (fileHash.isEmpty()) {
      fileHash = co_await fileFingerprint(file);
      if (!self || disposed_) co_return false;
    }
    if (hasProductFolder()) {
      cache_.clearAsrTracks(fileHash);
      windowStore_.clear(fileHash);
      products_.clearGenerationMarker(fileHash);
    }
    // Remembering the file makes attachFile refuse it from now on, so the subtitle just cleared is
    // not attached again by itself.
    currentFile_ = file;
    fileHash_ = fileHash;
    currentCues_.reset();
    liveTrackPath_.reset();
    windowFlags_.clear();
    windowLength_ = Duration(0);
    publish(SubtitleAsrState::idle());
    logger_.info(QStringLiteral("subtitle asr generated subtitle cleared"));
    co_return true;
  } catch (const std::exception &error) {
    if (self) logger_.warning(QStringLiteral("subtitle asr generated subtitle clear failed"), {}, error);
    co_return false;
  }
}

void SubtitleAsrController::updatePlaybackPosition(Duration position) {
  lastPosition_ = position;
  if (scheduler_) {
    scheduler_->updatePosition(position);
  }
  // Woken even without a scheduler, so that the pipeline can look at the new position in any
  // phase.
  pipeline_.wake();
}

void SubtitleAsrController::onSeek(Duration target) {
  if (scheduler_) {
    scheduler_->onSeek(target);
  }
}

void SubtitleAsrController::dispose() {
  // The destructor calls this again after an explicit dispose, so a second call must do nothing.
  if (disposed_) {
    return;
  }
  // Set before anything is stopped: whatever the steps below set off finds publish silent and
  // generate closed. The scheduler goes before the waits are released, so the woken run finds
  // scheduler_ already null.
  disposed_ = true;
  cancelRequested_ = true;
  pipeline_.requestStop();
  if (std::shared_ptr<SubtitleAsrScheduler> scheduler = std::exchange(scheduler_, nullptr)) {
    disconnect(schedulerListener_);
    scheduler->dispose();
  }
  // Wakes the pump and the run, which end as cancelled (the refund is still attempted).
  pipeline_.releaseWaits();
}

}  // namespace ovra
