/*
 * Takes a subtitle track through the steps before translation and publishes the outcome as a
 * state. translateTrack checks the switch and marks the controller busy; runTranslation then loads
 * the cues through the cache or extractor and settles the source language. Each obstacle is thrown
 * as a SubtitleJobError and turned into a failed state in one place, with cancellation mapped to
 * idle. State changes go through publish, which numbers notices and goes silent after dispose.
 */
#include "app/subtitles_ai/subtitle_mt_controller.h"

#include "app/player/subtitles/subtitle_files.h"
#include "app/player/subtitles/subtitle_parsers.h"
#include "app/player/subtitles/subtitle_text_helpers.h"
#include "app/subtitles_ai/source_cues.h"
#include "app/subtitles_ai/subtitle_job_error.h"

namespace ovra {

// A null extractor is replaced because loadSourceCues dereferences it without a test. Without a
// fingerprint function the path itself is the cache key, so a moved file counts as a new one.
SubtitleMtController::SubtitleMtController(QDir subtitleMtDir, std::shared_ptr<EmbeddedSubtitleExtractor> extractor,
                                           ConfigReader config, Fingerprint fingerprint, QObject *parent)
    : QObject(parent),
      cache_(std::move(subtitleMtDir)),
      extractor_(extractor ? std::move(extractor) : std::make_shared<NoEmbeddedSubtitleExtractor>()),
      config_(std::move(config)),
      fingerprint_(fingerprint ? std::move(fingerprint) : Fingerprint([](const QString &path) { return path; })) {}

void SubtitleMtController::publish(SubtitleTranslateState state) {
  if (disposed_) {
    return;
  }
  // Only ready states carry a serial. After serial 2, a ready state with a notice gets 3, a failed
  // one gets 0, and a later ready one without a notice gets 3 again.
  if (state.stage == SubtitleTranslateStage::ready) {
    state.noticeSerial = state.notice ? ++noticeCounter_ : noticeCounter_;
  } else {
    state.noticeSerial = 0;
  }
  state.progress = std::clamp(state.progress, 0.0, 1.0);
  state_ = std::move(state);
  emit stateChanged();
}

QCoro::Task<QList<SubtitleCue>> SubtitleMtController::loadSourceCues(QString key, SubtitleTrack track,
                                                                     QString mediaPath) {
  // The ovra:: prefix is needed: inside the class the bare name finds this member and hides the
  // free function.
  QList<SubtitleCue> cues = co_await ovra::loadSourceCues(key, track, mediaPath, cache_, *extractor_, logger_);
  co_return cues;
}

QCoro::Task<> SubtitleMtController::translateTrack(NetworkGate, bool, std::optional<QString> sourceLanguage,
                                                   SubtitleTrack track, QString, QString videoPath, bool) {
  if (busy_ || disposed_) {
    co_return;
  }
  currentVideoPath_ = videoPath;
  // A missing config reader counts as switched off here.
  if (!config_ || !config_().getBool(QStringLiteral("subtitle.translate.enabled"), false)) {
    publish(SubtitleTranslateState::failed(QStringLiteral("字幕翻译暂未开放"), QStringLiteral("MT_DISABLED")));
    co_return;
  }
  busy_ = true;
  lastCues_.reset();
  logger_.info(QStringLiteral("subtitle translate started"),
               {{"source", subtitleSourceTypeName(track.source).toStdString()}});
  // runTranslation turns its errors into states instead of throwing them on, so control comes back
  // to clear busy_.
  co_await runTranslation(std::move(sourceLanguage), std::move(track), std::move(videoPath));
  busy_ = false;
}

QCoro::Task<> SubtitleMtController::runTranslation(std::optional<QString> sourceLanguage, SubtitleTrack track,
                                                   QString videoPath) {
  try {
    const QString key = fingerprint_(videoPath);
    const QList<SubtitleCue> cues = co_await loadSourceCues(key, track, videoPath);
    if (cues.isEmpty()) {
      throw SubtitleJobError(QStringLiteral("这条字幕没有可翻译的文字"), QStringLiteral("MT_EMPTY_SOURCE"));
    }
    // The first source that gives a usable language wins: the caller's choice, then the track's
    // own tag, then a guess from the cues. The guess comes last because it is the least certain.
    std::optional<QString> language = normalizeAsrLanguage(sourceLanguage);
    if (!language) {
      language = normalizeAsrLanguage(track.language);
    }
    if (!language) {
      language = normalizeAsrLanguage(guessCueLanguage(cues));
    }
    if (!language) {
      throw SubtitleJobError(QStringLiteral("请先选择字幕的原语言"), QStringLiteral("MT_LANGUAGE_UNKNOWN"));
    }
    if (*language == u"zh") {
      throw SubtitleJobError(QStringLiteral("这条字幕已经是中文，无需翻译"), QStringLiteral("MT_LANGUAGE_CHINESE"));
    }
    // No translation model is offered on this device.
    throw SubtitleJobError(QStringLiteral("字幕翻译暂时不可用，请稍后再试"), QStringLiteral("MT_MODEL_UNAVAILABLE"));
  } catch (const SubtitleJobError &error) {
    if (error.code() == u"MT_CANCELLED") {
      publish(SubtitleTranslateState::idle());
    } else {
      publish(SubtitleTranslateState::failed(error.message(), error.code()));
    }
  } catch (...) {
    logger_.warning(QStringLiteral("subtitle translate failed"), {}, std::current_exception());
    publish(SubtitleTranslateState::failed(QStringLiteral("翻译失败，请重试"), QStringLiteral("MT_FAILED")));
  }
}

QCoro::Task<> SubtitleMtController::exportTrack(bool bilingual) {
  // Only a ready product with cues can be re-exported; this device never makes one.
  if (state_.stage != SubtitleTranslateStage::ready || !lastCues_ || !state_.outputPath ||
      state_.bilingual == bilingual) {
    co_return;
  }
  co_return;
}

void SubtitleMtController::clearExportedProduct(const QString &deletedPath, const QString &videoPath) {
  // The deletion counts only if it concerns the current video and the very file this ready state
  // points to. Any other deletion, or one during a run, leaves the state as it is.
  if (busy_ || disposed_ || currentVideoPath_ != videoPath || state_.stage != SubtitleTranslateStage::ready ||
      !state_.outputPath || !isSameSubtitlePath(*state_.outputPath, deletedPath)) {
    return;
  }
  lastCues_.reset();
  publish(SubtitleTranslateState::idle());
  logger_.info(QStringLiteral("subtitle translate product cleared"));
}

void SubtitleMtController::dispose() { disposed_ = true; }

}  // namespace ovra
