#pragma once

#include "app/player/domain/native_player_types.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace ovra {

// The backend behind PlayerService: one in-process media player. Operations raise AppError on failure.
// Events carry the id of the open player, or an empty text while none is open.
class NativePlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~NativePlayer() override = default;

  virtual bool isAvailable() const = 0;
  virtual QCoro::Task<void> open(QString playerId, QString path, PlayerDuration startPosition,
                                 QList<NativeExternalSubtitle> subtitles) = 0;
  virtual QCoro::Task<void> play(QString playerId) = 0;
  virtual QCoro::Task<void> pause(QString playerId) = 0;
  virtual QCoro::Task<void> seek(QString playerId, PlayerDuration position) = 0;
  virtual QCoro::Task<double> setVolume(double volume) = 0;
  virtual QCoro::Task<double> getVolume() = 0;
  // Raises text subtitles by this share of the video's height (0 to 100 %), so that controls drawn over
  // the bottom of the video leave them readable; 0 puts them back.
  virtual QCoro::Task<void> setSubtitleLift(int percent) = 0;
  virtual QCoro::Task<void> selectSubtitle(QString playerId, QString trackId) = 0;
  virtual QCoro::Task<void> disableSubtitles(QString playerId) = 0;
  virtual QCoro::Task<NativePlayerState> refreshState(QString playerId) = 0;
  virtual QCoro::Task<void> dispose(QString playerId) = 0;
  // Lets the platform deliver what it still holds for the player (the page calls it before leaving).
  virtual QCoro::Task<void> flushPlatformMessages(QString playerId) = 0;

 signals:
  void stateEvent(const QString &playerId, const ovra::NativePlayerState &state);
  void tracksEvent(const QString &playerId, const ovra::NativePlayerTrackSet &trackSet);
  void errorEvent(const QString &playerId, const QString &code, const QString &message);
};

}  // namespace ovra
