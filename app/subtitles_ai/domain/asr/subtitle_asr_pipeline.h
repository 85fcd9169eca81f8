#pragma once

#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_live_track.h"
#include "app/subtitles_ai/domain/async_event.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class SubtitleAsrController;
class SubtitleAsrScheduler;

inline const QString kAsrOriginalOnlyNotice = QStringLiteral("该语言暂不支持翻译成中文，已生成原文字幕");
inline const QString kAsrNothingTranslatedNotice = QStringLiteral("该视频没有可翻译的内容，已生成原文字幕");

// The spoken languages a generation run translates into Chinese; any other ends as an original track.
inline bool isAsrTranslatableLanguage(const QString &language) {
  return language == QLatin1String("en") || language == QLatin1String("ja") || language == QLatin1String("ko") ||
         language == QLatin1String("ru");
}

inline SubtitleJobError asrCancelledError() {
  return SubtitleJobError(QStringLiteral("已取消生成字幕"), QStringLiteral("MT_CANCELLED"));
}

// What one generation run was asked to do.
struct AsrRunInputs {
  std::function<bool()> gate;
  bool online = true;
  QString userId;
  bool member = false;
  QString requestId;
  QString file;
  std::chrono::microseconds duration{0};
};

// What a recognition run hands its controller to judge, export and cache.
struct AsrRecognised {
  QString language;  // the pinned language, else the one recognised
  QList<SubtitleCue> collected;
  TranslationGuardConfig guard;
  bool originalOnly = false;  // the language is not translated
  QString asrModelKey;
  std::optional<QString> translationCacheKey;
  qsizetype translatedWindows = 0;
};

// The recognition run of the generation controller and its window pipeline: the scheduler's listener
// queues finished windows, the window pump settles the language, charges once and translates window
// after window (the one under the playback position first), the live preview follows both, and at the
// end the track is judged, exported and cached. It belongs to its controller and works on the
// controller's file, products and published state; the track so far and its live preview are
// SubtitleAsrLiveTrack's.
class SubtitleAsrPipeline {
 public:
  explicit SubtitleAsrPipeline(SubtitleAsrController &controller) : c_(controller) {}
  SubtitleAsrPipeline(const SubtitleAsrPipeline &) = delete;
  SubtitleAsrPipeline &operator=(const SubtitleAsrPipeline &) = delete;

  QCoro::Task<> runRecognition(AsrRunInputs run, SubtitleAsrConfig config, QString asrModelKey,
                               TranslationGuardConfig guard);
  // A new playback position: an active pump looks again for the window under it.
  void wake() {
    if (p_.active) {
      p_.wake->fire();
    }
  }
  // The controller is being disposed: the pump stops at its next step ...
  void requestStop() { p_.stopPump = true; }
  // ... and every wait of the pump and the run ends now.
  void releaseWaits() {
    const std::shared_ptr<AsyncEvent> wake = p_.wake;
    const std::shared_ptr<AsyncEvent> ended = p_.ended;
    wake->fire();
    ended->fire();
  }

 private:
  friend class SubtitleAsrLiveTrack;

  struct State {
    QList<int> queue;
    QSet<int> queued;
    QSet<int> translated;
    bool active = false;
    bool originalOnly = false;
    QString originalLanguage;
    QString pinnedLanguage;
    QString asrModelKey;
    QString mtModelKey;
    std::optional<QString> translationCacheKey;
    bool charged = false;
    bool pinTried = false;
    std::optional<int> inTranslation;
    std::shared_ptr<AsyncEvent> wake = std::make_shared<AsyncEvent>();
    std::shared_ptr<AsyncEvent> ended = std::make_shared<AsyncEvent>();  // recognition ended or the pump stopped
    bool recognitionEnded = false;
    bool recognitionFinished = false;
    bool stopPump = false;
    std::exception_ptr pumpError;
    std::optional<TranslationGuardConfig> guard;
    int lastLiveDone = -1;
    int lastLiveTranslated = -1;
  };

  // After recognition ended: a cancelled or failed run throws; otherwise the pump finishes and the run ends.
  QCoro::Task<> endRecognition(AsrRunInputs run, std::shared_ptr<SubtitleAsrScheduler> scheduler);
  // Hands the recognised cues to the controller, which ends the run with them.
  QCoro::Task<> finishRun(AsrRunInputs run);
  void onSchedulerChanged();
  QCoro::Task<> stopPumpAndWait();
  [[noreturn]] void rethrowPumpError();
  QCoro::Task<> windowPump(AsrRunInputs run);
  QCoro::Task<> waitForWake();
  std::optional<int> pickWindow() const;
  QList<SubtitleCue> windowCues(int index) const;
  QCoro::Task<bool> prepareWindowLanguage(AsrRunInputs run, int window);
  QCoro::Task<> translateWindow(AsrRunInputs run, int window, QList<SubtitleCue> cues);
  QString windowKey() const;
  double translatedWindowProgress() const;

  SubtitleAsrController &c_;
  std::optional<QCoro::Task<>> pumpTask_;
  State p_;
  // Window translations of a run that has no product folder to keep them in.
  QMap<int, QList<SubtitleCue>> unsavedWindows_;
  SubtitleAsrLiveTrack liveTrack_{*this};
};

}  // namespace ovra
