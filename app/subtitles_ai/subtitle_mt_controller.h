#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/player/subtitles/embedded_subtitle_extractor.h"
#include "app/player/subtitles/subtitle_cue.h"
#include "app/player/subtitles/subtitle_track.h"
#include "app/subtitles_ai/subtitle_ai_states.h"
#include "app/subtitles_ai/subtitle_mt_cache.h"

#include <QDir>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// Translates an existing subtitle track into Chinese. This platform offers no translation engine: a run
// reads the track and settles its language for real (so an unknown language still asks the user), then
// ends failed with "字幕翻译暂时不可用，请稍后再试" (MT_MODEL_UNAVAILABLE), where a configured engine
// would start. The translation pipeline replaces that last step without changing this face.
class SubtitleMtController : public QObject {
  Q_OBJECT

 public:
  using NetworkGate = std::function<bool()>;
  using ConfigReader = std::function<RemoteConfig()>;
  // The identity of a media file in the caches; the stand-in names a file by its path.
  using Fingerprint = std::function<QString(const QString &)>;

  SubtitleMtController(QDir subtitleMtDir, std::shared_ptr<EmbeddedSubtitleExtractor> extractor, ConfigReader config,
                       Fingerprint fingerprint = {}, QObject *parent = nullptr);

  const SubtitleTranslateState &state() const { return state_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString> &currentVideoPath() const { return currentVideoPath_; }
  const SubtitleMtCache &cache() const { return cache_; }

  QCoro::Task<> translateTrack(NetworkGate networkGate, bool online, std::optional<QString> sourceLanguage,
                               SubtitleTrack track, QString userId, QString videoPath, bool isVip);
  // Re-writes a ready product with the other bilingual mode.
  QCoro::Task<> exportTrack(bool bilingual);
  // After the user deleted the exported file of the current video: forget it and return to idle.
  void clearExportedProduct(const QString &deletedPath, const QString &videoPath);
  QCoro::Task<QList<SubtitleCue>> loadSourceCues(QString key, SubtitleTrack track, QString mediaPath);
  void dispose();

  // Replaces the state and tells the listeners; nothing once disposed. A ready state with a notice takes
  // the next serial.
  void publish(SubtitleTranslateState state);

 signals:
  void stateChanged();

 private:
  QCoro::Task<> runTranslation(std::optional<QString> sourceLanguage, SubtitleTrack track, QString videoPath);

  SubtitleMtCache cache_;
  std::shared_ptr<EmbeddedSubtitleExtractor> extractor_;
  ConfigReader config_;
  Fingerprint fingerprint_;
  SubtitleTranslateState state_;
  std::optional<QString> currentVideoPath_;
  std::optional<QList<SubtitleCue>> lastCues_;
  bool busy_ = false;
  bool disposed_ = false;
  int noticeCounter_ = 0;
  AppLogger logger_{QStringLiteral("subtitle.mt.controller")};
};

}  // namespace ovra
