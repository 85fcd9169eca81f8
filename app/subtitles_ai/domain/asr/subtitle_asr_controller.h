#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/config/remote_config.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_pipeline.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_products.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_reuse.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_window_store.h"
#include "app/subtitles_ai/domain/async_event.h"
#include "app/subtitles_ai/domain/background_work_notice.h"
#include "app/subtitles_ai/domain/subtitle_ai_states.h"
#include "app/subtitles_ai/domain/subtitle_charge_ledger.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class AppForegroundFlag;
class DeviceStateService;
class SubtitleAsrChunks;
class SubtitleAsrEngine;
class SubtitleAsrRepository;
class SubtitleAsrScheduler;
class SubtitleTranslator;

// The optional values of a published generation state.
struct AsrStageValues {
  double progress = 0;
  std::optional<QString> errorMessage = {};
  std::optional<QString> errorCode = {};
  std::optional<QString> outputPath = {};
  std::optional<QString> language = {};
  bool translated = true;
  std::optional<QString> notice = {};
  bool pausedInBackground = false;
  bool resumable = false;
  bool regenerationOffered = false;
};

// Makes Chinese subtitles for one media file at a time from its own speech: the scheduler recognises the
// file window by window, each finished window is translated at once (the one under the playback position
// first), a live preview is kept on disk while the run goes on, and at the end the track is judged,
// exported beside the video and cached so that the next visit restores it without work. A run that
// translates is charged once; it is refunded when it fails, or through its marker at the next replay
// when recognition itself failed. Outcomes are published as states, never thrown to the page.
// The controller keeps the file, the state and the run's lifecycle; the recognition run and its window
// pipeline are SubtitleAsrPipeline's, and what earlier runs left for a file is SubtitleAsrReuse's.
class SubtitleAsrController : public QObject {
  Q_OBJECT

 public:
  using NetworkGate = std::function<bool()>;
  using Duration = std::chrono::microseconds;
  using ConfigReader = std::function<RemoteConfig()>;

  struct Services {
    QString subtitleMtDir;  // empty: no products, no refund markers
    QString subtitlesDir;   // where exports go when the video's folder cannot take them
    ConfigReader config;    // none: the feature counts as switched on with built-in settings
    std::shared_ptr<SubtitleAsrEngine> engine;
    std::shared_ptr<SubtitleAsrRepository> repository;
    std::shared_ptr<SubtitleTranslator> translator;
    std::shared_ptr<SubtitleChargeApi> chargeApi;
    std::shared_ptr<BackgroundWorkNotice> notice;
    std::shared_ptr<SubtitleAsrChunks> chunks;        // none: one over subtitleMtDir
    std::shared_ptr<DeviceStateService> deviceState;  // optional
    std::shared_ptr<AppForegroundFlag> foreground;    // optional: none counts as always in the foreground
    Clock *clock = nullptr;
    TimerSource *timers = nullptr;
  };

  explicit SubtitleAsrController(QObject *parent = nullptr);
  explicit SubtitleAsrController(Services services, QObject *parent = nullptr);
  ~SubtitleAsrController() override;

  bool isEnabled() const;
  // Whether the recognition window under a playback position is finished (for the badge).
  bool isWindowRecognizedAt(Duration position) const;
  // Replays this controller's refund markers for the user; never fails.
  QCoro::Task<> resumePendingRefunds(QString userId);

  const SubtitleAsrState &state() const { return state_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString> &currentFile() const { return currentFile_; }
  const std::optional<QList<SubtitleCue>> &currentCues() const { return currentCues_; }
  bool isDisposed() const { return disposed_; }
  const SubtitleMtCache &cache() const { return cache_; }
  const SubtitleAsrProducts &products() const { return products_; }
  const SubtitleAsrWindowStore &windowStore() const { return windowStore_; }
  const SubtitleAsrPinStore &pinStore() const { return pinStore_; }
  QString refundMarkerFolder() const;
  // Whether the storage root's AI subtitle folder is known (it holds every product of a run).
  bool hasProductFolder() const { return !services_.subtitleMtDir.isEmpty(); }

  // Binds the controller to a file and restores earlier products; true when a state was published.
  QCoro::Task<bool> attachFile(Duration duration, QString file);
  QCoro::Task<> generate(NetworkGate networkGate, Duration duration, bool online, QString userId, QString file,
                         bool member, bool regenerate = false);
  void updatePlaybackPosition(Duration position);
  void onSeek(Duration target);
  // Deletes the generated products of a file and returns to idle; false while a run is busy.
  QCoro::Task<bool> clearGeneratedSubtitle(QString file);
  void dispose();

  // Replaces the state and tells the listeners; nothing once disposed. A notice takes the next serial.
  void publish(SubtitleAsrState state);

 signals:
  void stateChanged();

 private:
  friend class SubtitleAsrPipeline;
  friend class SubtitleAsrLiveTrack;
  friend class SubtitleAsrReuse;
  using RunInputs = AsrRunInputs;

  void publishStage(SubtitleAsrStage stage, AsrStageValues values = {});
  void fail(const QString &message, const QString &code);
  RemoteConfig remoteConfig() const;

  QCoro::Task<> runOnce(RunInputs run, bool regenerate);
  // Refunds and publishes a run that failed, then releases the notice, the engine and the models.
  QCoro::Task<> endRun(RunInputs run, std::optional<SubtitleJobError> refused, std::exception_ptr unexpected);
  QCoro::Task<bool> mayRecognitionStart(NetworkGate gate, SubtitleAsrConfig config);
  // Judges, exports and caches the cues of a finished recognition and publishes the ready state.
  QCoro::Task<> finishRun(RunInputs run, AsrRecognised recognised);
  void storeProducts(const QList<SubtitleCue> &collected, const QString &language, const QString &asrModelKey);
  QCoro::Task<> refund(QString userId);
  QCoro::Task<> chargeForTranslation(const RunInputs &run, const QString &language);
  void takeSchedulerOut();

  Services services_;
  SubtitleMtCache cache_;
  SubtitleAsrWindowStore windowStore_;
  SubtitleAsrPinStore pinStore_;
  SubtitleAsrProducts products_;
  std::shared_ptr<SubtitleChargeLedger> ledger_;  // shared: a run's refund outlives a deleted controller
  std::shared_ptr<SubtitleAsrScheduler> scheduler_;
  QMetaObject::Connection schedulerListener_;
  SubtitleAsrPipeline pipeline_{*this};
  SubtitleAsrReuse reuse_{*this};
  QList<bool> windowFlags_;
  Duration windowLength_{0};
  SubtitleAsrState state_;
  std::optional<QString> currentFile_;
  QString fileHash_;
  std::optional<QList<SubtitleCue>> currentCues_;
  std::optional<QString> liveTrackPath_;
  int liveRevision_ = 0;
  Duration lastPosition_{0};
  bool busy_ = false;
  bool cancelRequested_ = false;
  bool disposed_ = false;
  bool noticeActive_ = false;
  int noticeCounter_ = 0;
  AppLogger logger_{QStringLiteral("subtitle.asr.controller")};
};

}  // namespace ovra
