/*
 * Runs one subtitle translation at a time, from a track's cues to a Chinese SRT. A run passes
 * through translateTrack and runTranslation, which identifies the file, settles the language and
 * looks in the cache; on a miss translateAndExport charges and translates. Success, refusal and
 * failure then meet in endRun, which refunds if needed and frees the controller for the next run.
 * Steps are coroutines, so each checks a QPointer after waiting before it touches members again.
 * Outcomes reach listeners through publish, which falls silent after dispose.
 */
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_parsers.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/chinese_srt_export.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_engine.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/source_cues.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace ovra {

namespace {

// Serves both as user text and as the value an MtEngineError message is compared with, so it must
// stay identical to the text the engine throws.
const QString kNoEngineText = QStringLiteral("当前设备不支持端侧翻译");

// The message is shown to the user; endRun reads the code to tell a cancelled run from a refused
// one.
SubtitleJobError jobError(const char *message, const char *code) {
  return SubtitleJobError(QString::fromUtf8(message), QString::fromLatin1(code));
}

}  // namespace

// Parts are checked after trimming, so a blank one counts as empty, and the user is checked first.
// With parts that slugging leaves unchanged, user "u1", file "ab" and model "m3" give
// "v2_u1_ab_zh_m3".
QString translationCacheKey(const QString &fileHash, const QString &modelVersion, const QString &userId) {
  const std::pair<const char *, QString> parts[] = {{"userId", userId},
                                                    {"fileHash", fileHash},
                                                    {"targetLanguage", QStringLiteral("zh")},
                                                    {"modelVersion", modelVersion}};
  for (const auto &[name, value] : parts) {
    if (value.trimmed().isEmpty()) {
      throw std::invalid_argument(std::string(name) + ": 翻译缓存键的组成项不能为空");
    }
  }
  return QStringList{QStringLiteral("v2"), cacheKeySlug(userId.trimmed()), cacheKeySlug(fileHash.trimmed()),
                     QStringLiteral("zh"), cacheKeySlug(modelVersion.trimmed())}
      .join(QLatin1Char('_'));
}

// The result has one cue per source cue whatever the number of texts: three cues with the texts
// "你好" and " " give one translation and two cues without. Surplus texts are ignored, and any
// translation a cue already had is replaced.
QList<SubtitleCue> mergeTranslations(const QList<SubtitleCue> &cues, const QStringList &texts) {
  QList<SubtitleCue> out;
  out.reserve(cues.size());
  for (qsizetype j = 0; j < cues.size(); ++j) {
    SubtitleCue cue = cues[j];
    cue.translation =
        j < texts.size() && !texts[j].trimmed().isEmpty() ? std::optional<QString>(texts[j]) : std::nullopt;
    out.append(std::move(cue));
  }
  return out;
}

// With a minimum of 0.8, 7 of 10 gives the notice and 8 of 10 does not, since reaching the minimum
// is enough. An empty total returns early, which also avoids dividing by zero.
std::optional<QString> coverageNotice(const TranslationQualityStats &stats, const TranslationGuardConfig &config) {
  if (stats.total <= 0) {
    return std::nullopt;
  }
  const double ratio = double(stats.translated) / double(stats.total);
  if (ratio >= config.coverageMinRatio) {
    return std::nullopt;
  }
  return QStringLiteral("部分句子未能翻译（已翻 %1/%2）").arg(stats.translated).arg(stats.total);
}

void logTranslationQuality(const AppLogger &logger, const TranslationQualityStats &stats,
                           const TranslationGuardConfig &config) {
  logger.info(QStringLiteral("subtitle translate quality"), {{"dropped", stats.dropped},
                                                             {"truncated", stats.truncated},
                                                             {"translated", stats.translated},
                                                             {"total", stats.total},
                                                             {"coverage", stats.coverage()},
                                                             {"minRatio", config.coverageMinRatio}});
}

SubtitleMtController::SubtitleMtController(QDir subtitleMtDir, std::shared_ptr<EmbeddedSubtitleExtractor> extractor,
                                           ConfigReader config, Services services, QObject *parent)
    : QObject(parent),
      cache_(subtitleMtDir),
      extractor_(extractor ? std::move(extractor) : std::make_shared<NoEmbeddedSubtitleExtractor>()),
      config_(std::move(config)),
      services_(std::move(services)),
      ledger_(subtitleMtDir.filePath(QStringLiteral("refunds")), services_.chargeApi,
              AppLogger(QStringLiteral("subtitle.mt.controller")),
              {QStringLiteral("subtitle translate refunded"), QStringLiteral("subtitle translate refund deferred")}) {
  // A default notice lets the run call start, update and stop without null checks.
  if (!services_.notice) {
    services_.notice = std::make_shared<BackgroundWorkNotice>();
  }
}

// The configuration is read afresh on each call, so a changed switch takes effect at the next run.
// Without a reader or the key, translation is off.
bool SubtitleMtController::isEnabled() const {
  return config_ && config_().getBool(QStringLiteral("subtitle.translate.enabled"), false);
}

void SubtitleMtController::publish(SubtitleTranslateState state) {
  if (disposed_) {
    return;
  }
  // The serial lets a listener tell a new notice from one already seen, even with equal text. Two
  // ready states with notices get 1 and 2; a following ready state without one keeps 2, and other
  // stages carry 0.
  if (state.stage == SubtitleTranslateStage::ready) {
    state.noticeSerial = state.notice ? ++noticeCounter_ : noticeCounter_;
  } else {
    state.noticeSerial = 0;
  }
  state.progress = std::clamp(state.progress, 0.0, 1.0);
  // The state is stored before the signal, so a listener calling state() reads the new one.
  state_ = std::move(state);
  emit stateChanged();
}

void SubtitleMtController::publishReady(const QString &language, const QString &path, std::optional<QString> notice,
                                        bool bilingual) {
  SubtitleTranslateState ready;
  ready.stage = SubtitleTranslateStage::ready;
  ready.bilingual = bilingual;
  ready.outputPath = path;
  ready.sourceLanguage = language;
  ready.notice = std::move(notice);
  publish(std::move(ready));
}

// The qualifier is needed: inside the class the plain name would find this method instead of the
// free function. Parameters are taken by value so that they live in the coroutine frame while it
// waits.
QCoro::Task<QList<SubtitleCue>> SubtitleMtController::loadSourceCues(QString key, SubtitleTrack track,
                                                                     QString mediaPath) {
  QList<SubtitleCue> cues = co_await ovra::loadSourceCues(key, track, mediaPath, cache_, *extractor_, logger_);
  co_return cues;
}

QCoro::Task<> SubtitleMtController::resumePendingRefunds(QString userId) {
  if (!services_.chargeApi) {
    co_return;
  }
  co_await ledger_.resumePendingRefunds(userId);
}

// A call during a run or after dispose is dropped without a state change. When the feature is off,
// the failure is published with the video path already set, and busy_ stays false.
QCoro::Task<> SubtitleMtController::translateTrack(NetworkGate networkGate, bool online,
                                                   std::optional<QString> sourceLanguage, SubtitleTrack track,
                                                   QString userId, QString videoPath, bool isVip) {
  if (busy_ || disposed_) {
    co_return;
  }
  currentVideoPath_ = videoPath;
  if (!isEnabled()) {
    publish(SubtitleTranslateState::failed(QStringLiteral("字幕翻译暂未开放"), QStringLiteral("MT_DISABLED")));
    co_return;
  }
  // Set before the first wait, so a second call arriving meanwhile is turned away; endRun clears
  // it. Dropping the old cues also keeps exportTrack from rewriting the previous product during
  // this run.
  busy_ = true;
  cancelRequested_ = false;
  lastCues_.reset();
  logger_.info(QStringLiteral("subtitle translate started"),
               {{"source", subtitleSourceTypeName(track.source).toStdString()}});
  co_await runTranslation(std::move(networkGate), online, std::move(sourceLanguage), std::move(track),
                          std::move(userId), std::move(videoPath), isVip);
}

QCoro::Task<> SubtitleMtController::runTranslation(NetworkGate networkGate, bool online,
                                                   std::optional<QString> chosenLanguage, SubtitleTrack track,
                                                   QString userId, QString videoPath, bool isVip) {
  // The container may delete the controller while a step waits; a run then stops where it is, and a
  // charge it made stays in its refund marker for the next replay.
  QPointer<SubtitleMtController> self(this);
  // The run holds its own copies, including a shared pointer to the translator, so its steps do
  // not depend on members that may change or vanish while they wait. One request id serves the
  // whole run.
  Run run{std::move(networkGate), online, std::move(userId), std::move(videoPath), isVip, newRequestId(),
          services_.translator};
  std::optional<SubtitleJobError> refused;
  std::exception_ptr unexpected;
  bool noEngine = false;
  try {
    // Refunds left by earlier runs are replayed before this one can charge.
    co_await resumePendingRefunds(run.userId);
    if (!self) co_return;
    // The fingerprint keys the source cues and the remembered language, and is one part of the
    // translation key.
    const QString fileHash = co_await fileFingerprint(run.videoPath);
    if (!self) co_return;
    const QList<SubtitleCue> cues = co_await loadSourceCues(fileHash, track, run.videoPath);
    if (!self) co_return;
    if (cues.isEmpty()) {
      throw jobError("这条字幕没有可翻译的文字", "MT_EMPTY_SOURCE");
    }
    auto settling = settleSourceLanguage(fileHash, chosenLanguage, track, cues);
    const std::optional<QString> settled = co_await std::move(settling);
    if (!self || !settled) co_return;
    const QString language = *settled;
    // One snapshot supplies both the model version and the guard limits, so they cannot come from
    // different configurations.
    const RemoteConfig config = config_();
    const std::optional<QString> modelVersion = run.translator ? mtModelVersionKey(config, language) : std::nullopt;
    if (!modelVersion) {
      throw jobError("字幕翻译暂时不可用，请稍后再试", "MT_MODEL_UNAVAILABLE");
    }
    // The key holds user and model version, so another user or a new model misses the cache and
    // goes through a charge.
    const QString key = translationCacheKey(fileHash, *modelVersion, run.userId);
    const TranslationGuardConfig guard = TranslationGuardConfig::fromConfig(config);
    const std::optional<QStringList> cached = co_await cache_.readTranslations(key, cues);
    if (!self) co_return;
    // A hit costs nothing: this branch does not touch the ledger. The cached texts pass through
    // the guard again because they were stored before its final step, so the current limits decide
    // what is shown.
    if (cached) {
      const TranslationQualityStats stats =
          TranslationQualityGuard::applyToCues(mergeTranslations(cues, *cached), guard);
      const QString path = co_await writeChineseSrt(run.videoPath, stats.cues);
      if (!self) co_return;
      lastCues_ = stats.cues;
      logTranslationQuality(logger_, stats, guard);
      publishReady(language, path, coverageNotice(stats, guard));
      logger_.info(QStringLiteral("subtitle translate cache hit"));
    } else {
      auto translating = translateAndExport(run, cues, language, key, guard);
      co_await std::move(translating);
    }
  } catch (const SubtitleJobError &error) {
    // C++ does not allow co_await inside a catch block, so the handlers just record the failure
    // and endRun does the waiting work, such as the refund, afterwards.
    refused = error;
  } catch (const MtEngineError &error) {
    noEngine = error.message() == kNoEngineText;
    unexpected = std::current_exception();
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (!self) {
    co_return;
  }
  // Reached after success as well, since busy_, the notice and the models must be released either
  // way.
  auto ending = endRun(run, refused, unexpected, noEngine);
  co_await std::move(ending);
}

// Each candidate is normalized before it counts, so one that normalizes to nothing falls through
// to the next. The cue text is examined last, when neither the choice, the remembered value nor
// the track gave a language.
QCoro::Task<std::optional<QString>> SubtitleMtController::settleSourceLanguage(QString fileHash,
                                                                               std::optional<QString> chosenLanguage,
                                                                               SubtitleTrack track,
                                                                               QList<SubtitleCue> cues) {
  QPointer<SubtitleMtController> self(this);
  std::optional<QString> language = normalizeAsrLanguage(chosenLanguage);
  if (!language) {
    const std::optional<QString> remembered = co_await cache_.readSourceLanguage(fileHash);
    if (!self) co_return std::nullopt;
    language = normalizeAsrLanguage(remembered);
  }
  if (!language) {
    language = normalizeAsrLanguage(track.language);
  }
  if (!language) {
    language = normalizeAsrLanguage(guessCueLanguage(cues));
  }
  if (!language) {
    throw jobError("请先选择字幕的原语言", "MT_LANGUAGE_UNKNOWN");
  }
  // Thrown before anything is charged or remembered.
  if (*language == QLatin1String("zh")) {
    throw jobError("这条字幕已经是中文，无需翻译", "MT_LANGUAGE_CHINESE");
  }
  // Without a choice from the caller nothing is stored, so a language taken from the track or
  // guessed from the cues is worked out again next time.
  if (chosenLanguage && !chosenLanguage->trimmed().isEmpty()) {
    co_await cache_.writeSourceLanguage(fileHash, *language);
    if (!self) co_return std::nullopt;
  }
  co_return language;
}

QCoro::Task<> SubtitleMtController::translateAndExport(Run run, QList<SubtitleCue> cues, QString language, QString key,
                                                       TranslationGuardConfig guard) {
  QPointer<SubtitleMtController> self(this);
  const std::shared_ptr<SubtitleTranslator> translator = run.translator;
  const NetworkGate networkGate = run.gate;
  // A closed gate matters just when a model must still be fetched; with the model on the device
  // the run goes on. The check precedes the charge, so this refusal costs the user nothing.
  if (networkGate && !networkGate()) {
    const bool needsDownload = co_await translator->needsModelDownload(language);
    if (!self) co_return;
    if (needsDownload) {
      throw jobError("连接 Wi-Fi 后可继续使用字幕翻译", "MT_WIFI_ONLY");
    }
  }
  // From here on, an exception leads to the refund in endRun.
  co_await ledger_.charge(language, run.online, run.requestId, run.userId, run.isVip);
  if (!self) co_return;
  // Tells endRun that there is a notice to stop; a run that ended before this point has none.
  noticeActive_ = true;
  services_.notice->start(QStringLiteral("正在准备翻译"));
  // The lambdas capture the QPointer instead of this because they may be called after the
  // controller is deleted. A deleted controller reads as cancelled, which tells the translator to
  // stop.
  auto cancelled = [self] { return !self || self->cancelRequested_; };
  CueTranslatePass pass = [translator, networkGate, cancelled, language](QList<SubtitleCue> batch,
                                                                         TranslateProgressFn progress) {
    return translator->translateCues(networkGate, std::move(batch), cancelled, language, std::move(progress));
  };
  TranslateProgressFn onProgress = [self](const TranslateProgress &p) {
    if (self) self->onTranslateProgress(p);
  };
  auto job = translateWithRetry(pass, cues, guard, &logger_, onProgress);
  const QList<SubtitleCue> translated = co_await std::move(job);
  if (!self) co_return;
  // A cancelled pass may return normally with part of the lines done. Throwing here keeps that
  // partial result out of the cache and the SRT.
  if (cancelRequested_) {
    throw jobError("已取消翻译", "MT_CANCELLED");
  }
  const TranslationQualityStats stats = TranslationQualityGuard::applyToCues(translated, guard);
  // Stored before the export, so the translation can be reused even if writing the SRT fails.
  co_await cache_.writeTranslations(key, translated, language);
  if (!self) co_return;
  logTranslationQuality(logger_, stats, guard);
  if (hasChineseTranslation(stats.cues)) {
    const QString path = co_await writeChineseSrt(run.videoPath, stats.cues);
    if (!self) co_return;
    // The charge is settled after the SRT is written; if writing throws, it is still open for
    // endRun to refund.
    co_await ledger_.settle();
    if (!self) co_return;
    lastCues_ = stats.cues;
    publishReady(language, path, coverageNotice(stats, guard));
    logger_.info(QStringLiteral("subtitle translate finished"), {{"cues", stats.cues.size()}, {"language", language}});
  } else {
    // No line came out Chinese, so the user gets the money back but still a ready state: the
    // source text is written and a fixed notice takes the place of the coverage one.
    co_await ledger_.refundCharge(run.userId);
    if (!self) co_return;
    const QString path = co_await writeChineseSrt(run.videoPath, stats.cues);
    if (!self) co_return;
    lastCues_ = stats.cues;
    publishReady(language, path, QStringLiteral("这条字幕未能翻译成中文，已保留原文"));
    logger_.info(QStringLiteral("subtitle translate finished (guard fallback)"),
                 {{"cues", stats.cues.size()}, {"language", language}});
  }
}

// Handles the end of every run whose controller still exists. The refund is requested for any
// failure, including one before the charge, and is awaited before the state is published.
QCoro::Task<> SubtitleMtController::endRun(Run run, std::optional<SubtitleJobError> refused,
                                           std::exception_ptr unexpected, bool noEngine) {
  QPointer<SubtitleMtController> self(this);
  if (refused || unexpected) {
    if (unexpected) {
      logger_.warning(QStringLiteral("subtitle translate failed"), {}, unexpected);
    }
    co_await ledger_.refundCharge(run.userId);
    if (!self) co_return;
    // Cancelling is not shown as an error; the state simply returns to idle.
    if (refused && refused->code() == QLatin1String("MT_CANCELLED")) {
      publish(SubtitleTranslateState::idle());
    } else if (refused) {
      publish(SubtitleTranslateState::failed(refused->message(), refused->code()));
    } else {
      // A device without the engine is told so, not asked to retry what cannot work.
      publish(SubtitleTranslateState::failed(noEngine ? kNoEngineText : QStringLiteral("翻译失败，请重试"),
                                             QStringLiteral("MT_FAILED")));
    }
  }
  // Cleared after the outcome is published, so a directly connected listener of stateChanged still
  // sees isBusy() as true.
  busy_ = false;
  if (noticeActive_) {
    noticeActive_ = false;
    services_.notice->stop();
  }
  // The outcome is already published, so a failure to release the models is swallowed. The local
  // pointer keeps the translator alive without the controller.
  if (const std::shared_ptr<SubtitleTranslator> translator = run.translator) {
    try {
      co_await translator->releaseModels();
    } catch (...) {
    }
  }
}

// Reports that arrive after a cancel are dropped so they cannot replace the final state. A value
// of 0.427 shows as 43 percent in the notice, while the published state keeps the fraction.
void SubtitleMtController::onTranslateProgress(const TranslateProgress &progress) {
  if (disposed_ || cancelRequested_) {
    return;
  }
  const bool translating = progress.phase == SubtitleTranslatePhase::translating;
  services_.notice->update(translating ? QStringLiteral("正在翻译字幕") : QStringLiteral("正在准备翻译"),
                           int(std::lround(std::clamp(progress.value, 0.0, 1.0) * 100)));
  SubtitleTranslateState state;
  state.stage = translating ? SubtitleTranslateStage::translating : SubtitleTranslateStage::preparingModel;
  state.progress = progress.value;
  publish(std::move(state));
}

QCoro::Task<QString> SubtitleMtController::writeChineseSrt(QString videoPath, QList<SubtitleCue> cues) {
  // Every new run writes bilingual, as the ready state it publishes says.
  co_return exportChineseSrt(cache_, videoPath, services_.subtitlesDir, cues, true, logger_);
}

// Asking for the mode already written does nothing, and neither does a product without Chinese
// lines. If no path comes back, the old state stays. The new ready state has no notice, so an
// earlier coverage text is not announced again.
QCoro::Task<> SubtitleMtController::exportTrack(bool bilingual) {
  if (state_.stage != SubtitleTranslateStage::ready || !lastCues_ || !state_.outputPath ||
      state_.bilingual == bilingual || !hasChineseTranslation(*lastCues_)) {
    co_return;
  }
  const auto path = writeOwnChineseSrt(cache_, *state_.outputPath, *lastCues_, bilingual, logger_);
  if (path && !disposed_) {
    publishReady(state_.sourceLanguage.value_or(QString()), *path, std::nullopt, bilingual);
  }
}

// The request must match the current video and the published output path; during a run it is
// ignored. The file itself is not touched here, but dropping the cues means exportTrack cannot
// recreate it.
void SubtitleMtController::clearExportedProduct(const QString &deletedPath, const QString &videoPath) {
  if (busy_ || disposed_ || currentVideoPath_ != videoPath || state_.stage != SubtitleTranslateStage::ready ||
      !state_.outputPath || !isSameSubtitlePath(*state_.outputPath, deletedPath)) {
    return;
  }
  lastCues_.reset();
  publish(SubtitleTranslateState::idle());
  logger_.info(QStringLiteral("subtitle translate product cleared"));
}

// Sets flags without waiting. A translation under way sees the cancel flag, ends as cancelled and
// still goes through the refund in endRun, while publish no longer reports anything.
void SubtitleMtController::dispose() {
  disposed_ = true;
  cancelRequested_ = true;
}

}  // namespace ovra
