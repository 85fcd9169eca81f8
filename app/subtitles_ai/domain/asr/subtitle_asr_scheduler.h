#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_model_loader.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_store.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_window_recogniser.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_windows.h"
#include "app/subtitles_ai/domain/async_event.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace ovra {

class AppForegroundFlag;
class BackgroundWorkNotice;
class DeviceStateService;
class SubtitleAsrEngine;
class SubtitleAsrRepository;

enum class AsrSchedulerPhase { idle, preparingModel, recognizing, ready, failed };
QString toString(AsrSchedulerPhase phase);  // "AsrSchedulerPhase.ready"
// Recognises the speech of one media file window by window through the on-device recogniser, always
// taking next the window the viewer is about to watch, resuming windows cached by an earlier run, pausing
// while the app is in the background and switching once to the low-memory model when recognition runs
// slower than real time. Used for exactly one run; everything runs on the UI loop.
class SubtitleAsrScheduler : public QObject {
  Q_OBJECT

 public:
  struct Services {
    std::shared_ptr<SubtitleAsrEngine> engine;
    std::shared_ptr<SubtitleAsrRepository> repository;
    std::shared_ptr<SubtitleAsrChunks> chunks;
    std::shared_ptr<BackgroundWorkNotice> notice;
    std::shared_ptr<DeviceStateService> deviceState;  // optional: its changes kick the pump
    std::shared_ptr<AppForegroundFlag> foreground;    // optional: none counts as always in the foreground
    Clock *clock = nullptr;                           // none: the system clock
    TimerSource *timers = nullptr;                    // none: the Qt timers
  };

  explicit SubtitleAsrScheduler(Services services, QObject *parent = nullptr);
  ~SubtitleAsrScheduler() override;

  // Cuts the duration into windows, restores cached ones and sets the pump going; does not wait for it.
  QCoro::Task<> start(SubtitleAsrConfig config, std::chrono::microseconds duration, QString modelKey,
                      QString mediaPath);
  void updatePosition(std::chrono::microseconds position);
  void onSeek(std::chrono::microseconds target);
  void setPinnedLanguage(const QString &language);
  QCoro::Task<> cancel();
  void dispose();

  AsrSchedulerPhase phase() const { return phase_; }
  const std::optional<QString> &errorMessage() const { return errorMessage_; }
  QList<AsrChunk> chunksSnapshot() const { return chunks_; }
  const QMap<int, AsrWindowResult> &results() const { return results_; }
  QList<SubtitleCue> cuesSnapshot() const { return cues_; }
  const QString &language() const { return language_; }
  bool waiting() const { return waiting_; }
  bool playbackAhead() const { return playbackAhead_; }
  double prepareProgress() const { return prepareProgress_; }
  double progress() const;
  const QString &currentModel() const { return currentModel_; }
  bool isDegraded() const { return degraded_; }
  bool isDisposed() const { return disposed_; }
  std::optional<AsrChunk> chunkAt(std::chrono::microseconds position) const;
  bool isChunkDoneAt(std::chrono::microseconds position) const;

  // The window maths of subtitle_asr_windows.h, under the names the scheduler's callers know.
  static QList<AsrChunk> splitIntoChunks(qint64 durationMs, int windowSeconds) {
    return splitIntoAsrWindows(durationMs, windowSeconds);
  }
  static std::optional<AsrChunk> chunkAt(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs) {
    return asrWindowAt(chunks, durationMs, positionMs);
  }
  static std::optional<int> pickChunk(const QList<AsrChunk> &chunks, qint64 durationMs, qint64 positionMs,
                                      int windowSeconds) {
    return pickAsrWindow(chunks, durationMs, positionMs, windowSeconds);
  }

 signals:
  void changed();

 private:
  friend class SubtitleAsrModelLoader;
  friend class SubtitleAsrWindowRecogniser;

  void notify();
  void kickPump();
  QCoro::Task<> pump();
  std::optional<int> pickNextChunk() const;
  void decideLanguage();
  void finishIfComplete();
  void noteWaiting();
  bool isComplete() const;
  void recheckPlaybackAhead();
  void fail(const QString &message);
  void stopNotice();
  qint64 positionMs() const { return positionMs_; }
  bool isForeground() const;
  int count(AsrChunkStatus status) const;

  Services services_;
  Clock &clock_;
  TimerSource &timers_;
  bool started_ = false;
  bool stopped_ = false;
  bool disposed_ = false;
  bool pumpRunning_ = false;
  bool pumpAgain_ = false;
  bool waiting_ = false;
  bool noticeActive_ = false;
  bool degraded_ = false;
  bool playbackAhead_ = false;
  AsrSchedulerPhase phase_ = AsrSchedulerPhase::idle;
  std::optional<QString> errorMessage_;
  QList<AsrChunk> chunks_;
  QMap<int, AsrWindowResult> results_;
  QList<SubtitleCue> cues_;
  QString language_;
  std::optional<QString> pinnedLanguage_;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  QString mediaPath_;
  SubtitleAsrConfig config_;
  QString modelKey_;
  QString fingerprint_;
  QString currentModel_;
  std::optional<AsrModelFiles> modelFiles_;
  std::optional<AsrModelSpec> plannedTarget_;
  std::shared_ptr<AsyncEvent> pendingPlan_;  // fires when the running planning ends
  std::optional<int> activeChunk_;
  double windowProgress_ = 0;
  double prepareProgress_ = 0;
  int consecutiveFailures_ = 0;
  QList<QMetaObject::Connection> subscriptions_;
  SubtitleAsrModelLoader models_{*this};
  SubtitleAsrWindowRecogniser windows_{*this};
  AppLogger logger_{QStringLiteral("subtitle.asr.scheduler")};
};

}  // namespace ovra
