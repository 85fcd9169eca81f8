#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/subtitles_ai/background_work_notice.h"
#include "app/subtitles_ai/subtitle_ai_states.h"
#include "app/subtitles_ai/subtitle_charge_ledger.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class SubtitleAsrEngine;
class SubtitleAsrRepository;
class SubtitleTranslator;

// Makes Chinese subtitles for one media file at a time from its own speech. A run checks the switch, the
// duration, the network rule and what the device offers before anything is downloaded or charged; a
// device whose recogniser does not answer (as on this platform) ends failed with "该设备暂不支持字幕生成"
// (ASR_FAILED). It also replays its own refund markers ("refunds-asr").
class SubtitleAsrController : public QObject {
  Q_OBJECT

 public:
  using NetworkGate = std::function<bool()>;
  using Duration = std::chrono::microseconds;

  using ConfigReader = std::function<RemoteConfig()>;

  struct Services {
    QString subtitleMtDir;  // empty: no refund markers
    ConfigReader config;    // none: the feature counts as switched on with built-in settings
    std::shared_ptr<SubtitleAsrEngine> engine;
    std::shared_ptr<SubtitleAsrRepository> repository;
    std::shared_ptr<SubtitleTranslator> translator;
    std::shared_ptr<SubtitleChargeApi> chargeApi;
    std::shared_ptr<BackgroundWorkNotice> notice;
  };

  explicit SubtitleAsrController(QObject *parent = nullptr);
  explicit SubtitleAsrController(Services services, QObject *parent = nullptr);

  bool isEnabled() const;
  // Whether the recognition window under a playback position is finished (for the badge).
  bool isWindowRecognizedAt(Duration position) const;
  // Replays this controller's refund markers for the user; never fails.
  QCoro::Task<> resumePendingRefunds(QString userId);

  const SubtitleAsrState &state() const { return state_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString> &currentFile() const { return currentFile_; }
  bool isDisposed() const { return disposed_; }

  // Binds the controller to a file and restores earlier products; true when a state was published.
  QCoro::Task<bool> attachFile(Duration duration, QString file);
  QCoro::Task<> generate(NetworkGate networkGate, Duration duration, bool online, QString userId, QString file,
                         bool member, bool regenerate = false);
  // Deletes the generated products of a file and returns to idle; false while a run is busy.
  QCoro::Task<bool> clearGeneratedSubtitle(QString file);
  void dispose();

  // Replaces the state and tells the listeners; nothing once disposed. A notice takes the next serial.
  void publish(SubtitleAsrState state);

 signals:
  void stateChanged();

 private:
  void fail(const QString &message, const QString &code);
  QCoro::Task<> runGeneration(NetworkGate networkGate, bool online, QString userId, QString file, bool member);

  Services services_;
  std::unique_ptr<SubtitleChargeLedger> ledger_;
  QList<bool> windowFlags_;
  Duration windowLength_{0};
  SubtitleAsrState state_;
  std::optional<QString> currentFile_;
  bool busy_ = false;
  bool disposed_ = false;
  int noticeCounter_ = 0;
  AppLogger logger_{QStringLiteral("subtitle.asr.controller")};
};

}  // namespace ovra
