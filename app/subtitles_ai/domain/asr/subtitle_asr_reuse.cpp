/*
 * Brings cached recognition, translation and export results back into the controller, so that work
 * already done for a file is not repeated. restore fingerprints the file, then tries the finished
 * results and after them the single windows; runCachedPath starts from a cached track and goes on
 * to translateCachedTrack only when no cached translation fits. Results reach the controller as
 * fields written directly plus a published stage. The controller can be destroyed during a
 * co_await, so the coroutines hold a QPointer to it and test that before touching c_ again.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_reuse.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ovra {

QCoro::Task<bool> SubtitleAsrReuse::restore(Duration duration, QString file) {
  QPointer<SubtitleAsrController> self(&c_);
  try {
    const QString fileHash = co_await fileFingerprint(file);
    // Hashing suspends, and meanwhile the controller may have been destroyed, disposed or given a
    // run. self has to be tested first, because the other two checks read through c_.
    if (!self || c_.disposed_ || c_.busy_) co_return false;
    const SubtitleAsrConfig config = SubtitleAsrConfig::fromConfig(c_.remoteConfig());
    // A configured window of 0 or less becomes 1 second, so the bound window length is always
    // positive.
    const Duration windowLength = std::chrono::seconds(std::max(1, config.windowSeconds));
    if (restoreFinished(file, fileHash, config.modelKey(), windowLength)) {
      co_return true;
    }
    co_return restorePartial(duration, file, fileHash, config, windowLength);
  } catch (const std::exception &error) {
    if (self) c_.logger_.warning(QStringLiteral("subtitle asr partial restore failed"), {}, error);
    co_return false;
  }
}

// Replaces the whole per-file state in one go, including the live track path. A caller that has a
// live track must therefore set its path after this call, as restorePartial does.
void SubtitleAsrReuse::bindFile(const QString &file, const QString &fileHash, std::optional<QList<SubtitleCue>> cues,
                                QList<bool> flags, Duration windowLength) {
  c_.currentFile_ = file;
  c_.fileHash_ = fileHash;
  c_.currentCues_ = std::move(cues);
  c_.windowFlags_ = std::move(flags);
  c_.windowLength_ = windowLength;
  c_.liveTrackPath_.reset();
}

// The cached track is preferred because it carries cues and a language; an exported file alone
// gives only a path. Both cases publish ready with progress 1.
bool SubtitleAsrReuse::restoreFinished(const QString &file, const QString &fileHash, const QString &modelKey,
                                       Duration windowLength) {
  if (const std::optional<CachedAsrTrack> track = c_.cache_.readAsrTrack(fileHash, modelKey)) {
    const TranslationGuardConfig guard = TranslationGuardConfig::fromConfig(c_.remoteConfig());
    // The guard runs again at each restore with the current remote config, so changed guard
    // settings also apply to tracks cached earlier.
    const QList<SubtitleCue> guarded = TranslationQualityGuard::applyToCues(track->cues, guard).cues;
    bindFile(file, fileHash, guarded, {}, windowLength);
    const std::optional<QString> exported = c_.products_.findExportedTrack(file);
    // An export already on disk is kept as it is; the guarded cues are written out only when none
    // is found.
    const QString path = exported ? *exported : c_.products_.exportTrack(file, guarded);
    c_.publishStage(SubtitleAsrStage::ready, {.progress = 1,
                                              .outputPath = path,
                                              .language = track->language,
                                              .translated = hasChineseTranslation(guarded),
                                              .regenerationOffered = c_.products_.isGenerationStale(fileHash)});
    c_.logger_.info(QStringLiteral("subtitle asr complete restored"), {{"cues", guarded.size()}});
    return true;
  }
  if (const std::optional<QString> exported = c_.products_.findExportedTrack(file)) {
    // Only the exported file is left, so there are no cues to bind. Regeneration is offered here
    // without looking at the generation marker.
    bindFile(file, fileHash, std::nullopt, {}, windowLength);
    c_.publishStage(SubtitleAsrStage::ready,
                    {.progress = 1, .outputPath = *exported, .translated = false, .regenerationOffered = true});
    c_.logger_.info(QStringLiteral("subtitle asr exported product restored"),
                    {{"path", QFileInfo(*exported).fileName()}});
    return true;
  }
  return false;
}

// Rebuilds the state from whichever windows the chunk cache still holds, gaps included. The
// controller is not touched until there is at least one cue to show, so a false result leaves it
// as it was.
bool SubtitleAsrReuse::restorePartial(Duration duration, const QString &file, const QString &fileHash,
                                      const SubtitleAsrConfig &config, Duration windowLength) {
  const QString modelKey = config.modelKey();
  const QList<AsrChunk> windows = SubtitleAsrScheduler::splitIntoChunks(duration.count() / 1000, config.windowSeconds);
  QList<bool> flags;
  QList<AsrSegment> segments;
  QList<QList<AsrSegment>> perWindow;
  SpeechByLanguage speech;
  qint64 coveredMs = 0;
  for (const AsrChunk &window : windows) {
    const std::optional<AsrWindowResult> result =
        c_.services_.chunks ? c_.services_.chunks->read(fileHash, window.index, modelKey) : std::nullopt;
    // One flag per window, in window order. A cached window without speech still counts as
    // recognised and adds to coveredMs; without a chunk cache every flag is false.
    flags.append(result.has_value());
    if (!result) {
      continue;
    }
    segments.append(result->segments);
    perWindow.append(result->segments);
    // Sums speech per language over the windows: "en" with 4000 ms in one and 3000 ms in another
    // gives a single entry of 7000.
    for (const auto &[code, ms] : result->languageMs) {
      auto it = std::find_if(speech.begin(), speech.end(), [&](const auto &e) { return e.first == code; });
      if (it == speech.end()) {
        speech.emplace_back(code, ms);
      } else {
        it->second += ms;
      }
    }
    coveredMs += window.lengthMs();
  }
  // If no cached window holds a segment there is nothing to display, so the file counts as not
  // restored even when some flags are true.
  if (c_.disposed_ || segments.isEmpty()) {
    return false;
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const AsrSegment &a, const AsrSegment &b) { return a.start < b.start; });
  const QList<SubtitleCue> cues = cuesFromAsrSegments(segments);
  if (cues.isEmpty()) {
    return false;
  }
  bindFile(file, fileHash, std::nullopt, flags, windowLength);
  if (const std::optional<QString> live = c_.products_.writeLiveTrack(file, fileHash, cues)) {
    c_.liveTrackPath_ = live;
  }
  c_.liveRevision_ += 1;
  // The empty check matters because a list without flags contains no false either and would
  // otherwise pass as fully recognised.
  const bool recognizedAll = !flags.isEmpty() && !flags.contains(false);
  int translatedWindows = 0;
  double progress = 0;
  if (recognizedAll) {
    // Progress now means translated windows: 4 of 10 gives 0.4. The stored count is capped at the
    // number of windows of the present split, so the ratio stays within 1.
    translatedWindows = std::min(c_.windowStore_.countTranslatedWindows(fileHash), int(flags.size()));
    progress = double(translatedWindows) / double(flags.size());
  } else {
    // While recognition is unfinished, progress is covered time rather than a window count: 90000
    // ms covered of a 300000 ms file gives 0.3.
    progress = double(coveredMs) / double(duration.count() / 1000);
  }
  progress = std::clamp(progress, 0.0, 1.0);
  // The stage tells which half of the work is left. Unfinished recognition comes back as paused
  // and finished recognition does not, but both are resumable.
  c_.publishStage(recognizedAll ? SubtitleAsrStage::translating : SubtitleAsrStage::recognizing,
                  {.progress = progress,
                   .language = majorityLanguage(perWindow, speech),
                   .pausedInBackground = !recognizedAll,
                   .resumable = true});
  c_.logger_.info(QStringLiteral("subtitle asr partial restored"), {{"cues", cues.size()},
                                                                    {"percent", std::lround(progress * 100)},
                                                                    {"recognizedAll", recognizedAll},
                                                                    {"translatedWindows", translatedWindows},
                                                                    {"windowsTotal", flags.size()}});
  return true;
}

// Ends in one of three ways, cheapest first: export of the original, export of a cached
// translation, or a new translation. Only the last one charges the user. Failures leave as
// exceptions for the caller to handle.
QCoro::Task<> SubtitleAsrReuse::runCachedPath(AsrRunInputs run, CachedAsrTrack track, QString asrModelKey,
                                              TranslationGuardConfig guard) {
  QPointer<SubtitleAsrController> self(&c_);
  const QString language = track.language;
  const bool stale = c_.products_.isGenerationStale(c_.fileHash_);
  c_.logger_.info(QStringLiteral("subtitle asr cache hit"), {{"cues", track.cues.size()}});
  if (!isAsrTranslatableLanguage(language)) {
    const QString path = c_.products_.exportTrack(run.file, track.cues);
    c_.currentCues_ = track.cues;
    c_.publishStage(SubtitleAsrStage::ready,
                    {.outputPath = path,
                     .language = language,
                     .translated = false,
                     .notice = language.isEmpty() ? std::nullopt : std::optional<QString>(kAsrOriginalOnlyNotice),
                     .regenerationOffered = stale});
    c_.logger_.info(QStringLiteral("subtitle asr finished (original only)"),
                    {{"language", language}, {"cues", track.cues.size()}});
    co_return;
  }
  const RemoteConfig remote = c_.remoteConfig();
  // Without a translator, or without a model key for this language, the run ends with an error,
  // even if a translation was cached earlier, because the cache key below needs this value.
  const std::optional<QString> mtKey = c_.services_.translator ? mtModelVersionKey(remote, language) : std::nullopt;
  if (!mtKey) {
    throw SubtitleJobError(QStringLiteral("字幕翻译暂时不可用，请稍后再试"), QStringLiteral("MT_MODEL_UNAVAILABLE"));
  }
  // The key joins file, translation model, recognition model and user. A change in any of them
  // misses the cache and leads to a new, charged translation.
  const QString key = translationCacheKey(c_.fileHash_, *mtKey + QLatin1Char('|') + asrModelKey, run.userId);
  const std::optional<QStringList> cachedTexts = co_await c_.cache_.readTranslations(key, track.cues);
  if (!self) co_return;
  if (cachedTexts) {
    const TranslationQualityStats stats =
        TranslationQualityGuard::applyToCues(mergeTranslations(track.cues, *cachedTexts), guard);
    const QString path = c_.products_.exportTrack(run.file, stats.cues);
    c_.currentCues_ = stats.cues;
    logTranslationQuality(c_.logger_, stats, guard);
    c_.publishStage(SubtitleAsrStage::ready, {.outputPath = path,
                                              .language = language,
                                              .notice = coverageNotice(stats, guard),
                                              .regenerationOffered = stale});
    c_.logger_.info(QStringLiteral("subtitle asr translate cache hit"));
    co_return;
  }
  auto translating = translateCachedTrack(run, track, key, guard);
  co_await std::move(translating);
}

// The order protects the user's balance: the network check comes before the charge, and the charge
// is settled only after the export has succeeded. A run that yields no Chinese text is refunded.
QCoro::Task<> SubtitleAsrReuse::translateCachedTrack(AsrRunInputs run, CachedAsrTrack track, QString key,
                                                     TranslationGuardConfig guard) {
  QPointer<SubtitleAsrController> self(&c_);
  const QString language = track.language;
  // A closed gate blocks the run only if the model still has to be downloaded; with the model
  // present, translation goes on.
  if (run.gate && !run.gate()) {
    const bool needsDownload = co_await c_.services_.translator->needsModelDownload(language);
    if (!self) co_return;
    if (needsDownload) {
      throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续使用字幕翻译"), QStringLiteral("MT_WIFI_ONLY"));
    }
  }
  co_await c_.chargeForTranslation(run, language);
  if (!self) co_return;
  c_.publishStage(SubtitleAsrStage::translating, {.progress = 0});
  const std::shared_ptr<SubtitleTranslator> translator = c_.services_.translator;
  // A destroyed controller counts as cancelled, which lets a translation still in flight stop. The
  // pass holds its own shared pointer to the translator, so it does not reach through the
  // controller.
  auto cancelled = [self] { return !self || self->cancelRequested_; };
  const std::function<bool()> gate = run.gate;
  CueTranslatePass pass = [translator, gate, cancelled, language](QList<SubtitleCue> batch,
                                                                  TranslateProgressFn progress) {
    return translator->translateCues(gate, std::move(batch), cancelled, language, std::move(progress));
  };
  TranslateProgressFn onProgress = [self](const TranslateProgress &p) {
    if (!self || self->disposed_ || self->cancelRequested_) return;
    const bool preparing = p.phase == SubtitleTranslatePhase::preparingModel;
    // The notice takes whole percent, clamped: 0.426 shows 43 and 1.2 shows 100. The published
    // stage gets the value unclamped.
    self->services_.notice->update(preparing ? QStringLiteral("正在准备翻译") : QStringLiteral("正在翻译字幕"),
                                   int(std::lround(std::clamp(p.value, 0.0, 1.0) * 100)));
    self->publishStage(preparing ? SubtitleAsrStage::preparingModel : SubtitleAsrStage::translating,
                       {.progress = p.value});
  };
  auto job = translateWithRetry(pass, track.cues, guard, &c_.logger_, onProgress);
  const QList<SubtitleCue> translated = co_await std::move(job);
  if (!self) co_return;
  // Checked before anything is written, so a cancelled run leaves neither a cached translation nor
  // an export.
  if (c_.cancelRequested_) {
    throw asrCancelledError();
  }
  const TranslationQualityStats stats = TranslationQualityGuard::applyToCues(translated, guard);
  // The cache gets the translation before the guard's changes. runCachedPath applies the guard on
  // reading, so later guard settings can judge the same texts anew.
  co_await c_.cache_.writeTranslations(key, translated, language);
  if (!self) co_return;
  logTranslationQuality(c_.logger_, stats, guard);
  if (hasChineseTranslation(stats.cues)) {
    const QString path = c_.products_.exportTrack(run.file, stats.cues);
    // The local copy keeps the ledger alive during the await, even if the controller drops its own
    // pointer.
    if (const std::shared_ptr<SubtitleChargeLedger> ledger = c_.ledger_) co_await ledger->settle();
    if (!self) co_return;
    c_.currentCues_ = stats.cues;
    c_.publishStage(SubtitleAsrStage::ready,
                    {.outputPath = path, .language = language, .notice = coverageNotice(stats, guard)});
    c_.logger_.info(QStringLiteral("subtitle asr finished"), {{"cues", stats.cues.size()}, {"language", language}});
  } else {
    // The guard left no Chinese text, so the charge is returned first and the remaining cues are
    // still exported, marked as not translated.
    co_await c_.refund(run.userId);
    if (!self) co_return;
    const QString path = c_.products_.exportTrack(run.file, stats.cues);
    c_.currentCues_ = stats.cues;
    c_.publishStage(
        SubtitleAsrStage::ready,
        {.outputPath = path, .language = language, .translated = false, .notice = kAsrNothingTranslatedNotice});
    c_.logger_.info(QStringLiteral("subtitle asr finished (guard fallback)"),
                    {{"cues", stats.cues.size()}, {"language", language}});
  }
}

}  // namespace ovra
