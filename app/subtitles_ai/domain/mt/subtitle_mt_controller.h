#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/subtitles/domain/embedded_subtitle_extractor.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles/domain/subtitle_track.h"
#include "app/subtitles_ai/domain/background_work_notice.h"
#include "app/subtitles_ai/domain/mt/translate_progress.h"
#include "app/subtitles_ai/domain/subtitle_ai_states.h"
#include "app/subtitles_ai/domain/subtitle_charge_ledger.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include <QDir>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class SubtitleTranslator;

// The translation cache key: "v2", the user, the file, "zh" and the model version, each slugged, joined
// with "_". An empty part is an std::invalid_argument naming it.
QString translationCacheKey(const QString &fileHash, const QString &modelVersion, const QString &userId);
// Source cues with the texts as their translations (a blank text gives none).
QList<SubtitleCue> mergeTranslations(const QList<SubtitleCue> &cues, const QStringList &texts);
// "部分句子未能翻译（已翻 7/10）" when fewer lines than the configured share came out Chinese.
std::optional<QString> coverageNotice(const TranslationQualityStats &stats, const TranslationGuardConfig &config);
void logTranslationQuality(const AppLogger &logger, const TranslationQualityStats &stats,
                           const TranslationGuardConfig &config);

// Translates an existing subtitle track into a Chinese SRT on the device: reads the track, settles its
// language, reuses a cached translation or charges the run and translates it through the on-device
// translator and the quality guard, writes the SRT and publishes the outcome as its state. One run at
// a time; a charged run that fails or yields no Chinese is refunded.
class SubtitleMtController : public QObject {
  Q_OBJECT

 public:
  using NetworkGate = std::function<bool()>;
  using ConfigReader = std::function<RemoteConfig()>;

  struct Services {
    std::shared_ptr<SubtitleTranslator> translator;  // none: the device offers no translation
    std::shared_ptr<SubtitleChargeApi> chargeApi;
    std::shared_ptr<BackgroundWorkNotice> notice;
    QDir subtitlesDir;  // where the export goes when the video's folder cannot take it
  };

  SubtitleMtController(QDir subtitleMtDir, std::shared_ptr<EmbeddedSubtitleExtractor> extractor, ConfigReader config,
                       Services services = {}, QObject *parent = nullptr);

  const SubtitleTranslateState &state() const { return state_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString> &currentVideoPath() const { return currentVideoPath_; }
  const SubtitleMtCache &cache() const { return cache_; }
  const SubtitleChargeLedger &ledger() const { return ledger_; }
  bool isEnabled() const;

  QCoro::Task<> translateTrack(NetworkGate networkGate, bool online, std::optional<QString> sourceLanguage,
                               SubtitleTrack track, QString userId, QString videoPath, bool isVip);
  // Re-writes a ready product with the other bilingual mode.
  QCoro::Task<> exportTrack(bool bilingual);
  // After the user deleted the exported file of the current video: forget it and return to idle.
  void clearExportedProduct(const QString &deletedPath, const QString &videoPath);
  QCoro::Task<QList<SubtitleCue>> loadSourceCues(QString key, SubtitleTrack track, QString mediaPath);
  // Replays this controller's refund markers for the user; never fails.
  QCoro::Task<> resumePendingRefunds(QString userId);
  void dispose();

  // Replaces the state and tells the listeners; nothing once disposed. A ready state with a notice takes
  // the next serial.
  void publish(SubtitleTranslateState state);

 signals:
  void stateChanged();

 private:
  // What one run was asked to do, as its steps read it.
  struct Run {
    NetworkGate gate;
    bool online = true;
    QString userId;
    QString videoPath;
    bool isVip = false;
    QString requestId;
    std::shared_ptr<SubtitleTranslator> translator;
  };

  QCoro::Task<> runTranslation(NetworkGate networkGate, bool online, std::optional<QString> chosenLanguage,
                               SubtitleTrack track, QString userId, QString videoPath, bool isVip);
  // The source language: the user's choice, else the one remembered for the file, the track's, or the
  // one the cues read as. None only when the controller went away meanwhile.
  QCoro::Task<std::optional<QString>> settleSourceLanguage(QString fileHash, std::optional<QString> chosenLanguage,
                                                           SubtitleTrack track, QList<SubtitleCue> cues);
  // A run without a cached translation: charges, translates through the guard and writes the SRT.
  QCoro::Task<> translateAndExport(Run run, QList<SubtitleCue> cues, QString language, QString key,
                                   TranslationGuardConfig guard);
  // Refunds and publishes a failed run, then releases the notice and the models.
  QCoro::Task<> endRun(Run run, std::optional<SubtitleJobError> refused, std::exception_ptr unexpected, bool noEngine);
  void onTranslateProgress(const TranslateProgress &progress);
  QCoro::Task<QString> writeChineseSrt(QString videoPath, QList<SubtitleCue> cues);
  void publishReady(const QString &language, const QString &path, std::optional<QString> notice, bool bilingual = true);

  SubtitleMtCache cache_;
  std::shared_ptr<EmbeddedSubtitleExtractor> extractor_;
  ConfigReader config_;
  Services services_;
  SubtitleChargeLedger ledger_;
  SubtitleTranslateState state_;
  std::optional<QString> currentVideoPath_;
  std::optional<QList<SubtitleCue>> lastCues_;
  bool busy_ = false;
  bool disposed_ = false;
  bool cancelRequested_ = false;
  bool noticeActive_ = false;
  int noticeCounter_ = 0;
  AppLogger logger_{QStringLiteral("subtitle.mt.controller")};
};

}  // namespace ovra
