#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles_ai/subtitle_ai_states.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace ovra {

// Makes Chinese subtitles for one media file at a time from its own speech. This platform has no
// speech-recognition engine: a run binds the file, shows that it prepares, and ends failed with
// "该设备暂不支持字幕生成" (ASR_FAILED), as a run on a device without the engine ends. The recognition
// pipeline replaces the body of generate without changing this face.
class SubtitleAsrController : public QObject {
  Q_OBJECT

 public:
  using NetworkGate = std::function<bool()>;
  using Duration = std::chrono::microseconds;

  explicit SubtitleAsrController(QObject *parent = nullptr);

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
  SubtitleAsrState state_;
  std::optional<QString> currentFile_;
  bool busy_ = false;
  bool disposed_ = false;
  int noticeCounter_ = 0;
  AppLogger logger_{QStringLiteral("subtitle.asr.controller")};
};

}  // namespace ovra
