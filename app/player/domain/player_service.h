#pragma once

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/player/domain/native_player.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The app's one façade over the in-process player. Every backend operation runs guarded under a fixed
// operation name and comes back as a Result; nothing the backend raises escapes. The service also
// forwards the backend's state, track set and errors as signals; currentState() and currentTrackSet()
// give the value a new listener starts from.
class PlayerService : public QObject {
  Q_OBJECT

 public:
  using OpenedPlayerCall = std::function<QCoro::Task<void>(NativePlayer &backend, QString playerId)>;

  explicit PlayerService(NativePlayer &backend, QObject *parent = nullptr);
  ~PlayerService() override;

  bool isAvailable() const { return backend_->isAvailable(); }
  NativePlayer &backend() const { return *backend_; }
  const std::optional<QString> &currentPlayerId() const { return currentPlayerId_; }
  const NativePlayerState &currentState() const { return currentState_; }
  const NativePlayerTrackSet &currentTrackSet() const { return currentTrackSet_; }

  QCoro::Task<Result<void>> open(QString path, PlayerDuration startPosition, QList<NativeExternalSubtitle> subtitles);
  QCoro::Task<Result<void>> play();
  QCoro::Task<Result<void>> pause();
  QCoro::Task<Result<void>> seek(PlayerDuration position);
  QCoro::Task<Result<double>> setVolume(double volume);
  QCoro::Task<Result<void>> setSubtitleLift(int percent);
  QCoro::Task<Result<double>> getVolume();
  QCoro::Task<Result<void>> selectSubtitle(QString trackId);
  QCoro::Task<Result<void>> disableSubtitles();
  QCoro::Task<Result<void>> dispose();
  // Runs a backend call for the open player under the operation's name; fails at once, without calling
  // the backend, when no player is open.
  QCoro::Task<Result<void>> runOnOpenedPlayer(QString operation, OpenedPlayerCall call);
  // Stops forwarding backend events (the container disposes the service).
  void close();

 signals:
  void stateChanged(const ovra::NativePlayerState &state);
  void trackSetChanged(const ovra::NativePlayerTrackSet &trackSet);
  void errorRaised(const ovra::AppErrorPtr &error);

 private:
  void onState(const QString &playerId, const NativePlayerState &state);
  void onTracks(const QString &playerId, const NativePlayerTrackSet &trackSet);
  void onError(const QString &playerId, const QString &code, const QString &message);
  bool accepts(const QString &eventPlayerId) const;

  QPointer<NativePlayer> backend_;
  AppLogger logger_{QStringLiteral("player.service")};
  std::optional<QString> currentPlayerId_;
  NativePlayerState currentState_;
  NativePlayerTrackSet currentTrackSet_;
  bool closed_ = false;
};

}  // namespace ovra
