/*
 * Puts one backend player behind calls that return a Result and signals filtered by player id.
 * Opening sets the current id; play, pause, seek and the subtitle choices then go through one
 * helper that refuses to run without it, while volume and subtitle lift need no open file. In the
 * other direction, backend events pass an id check, state and tracks are cached, and the news is
 * signalled on. Disposing clears the id and the cache; closing only cuts the event connections.
 */
#include "app/player/domain/player_service.h"

#include "app/core/run_guarded.h"

namespace ovra {

PlayerService::PlayerService(NativePlayer &backend, QObject *parent) : QObject(parent), backend_(&backend) {
  connect(backend_, &NativePlayer::stateEvent, this, &PlayerService::onState);
  connect(backend_, &NativePlayer::tracksEvent, this, &PlayerService::onTracks);
  connect(backend_, &NativePlayer::errorEvent, this, &PlayerService::onError);
}

PlayerService::~PlayerService() { close(); }

// Stops listening but does not stop playback: releasing the open player takes dispose. Repeated
// calls return at once, so an owner may close the service before the destructor does it again.
void PlayerService::close() {
  if (closed_) {
    return;
  }
  closed_ = true;
  if (backend_) {
    disconnect(backend_, nullptr, this, nullptr);
  }
}

// With "player-page" current, an event for "other" is dropped, while one for "player-page" or with
// an empty id passes.
bool PlayerService::accepts(const QString &eventPlayerId) const {
  // Events without an id come while nothing is open; with no current player every event counts.
  return !currentPlayerId_ || eventPlayerId.isEmpty() || eventPlayerId == *currentPlayerId_;
}

void PlayerService::onState(const QString &playerId, const NativePlayerState &state) {
  if (!accepts(playerId)) {
    return;
  }
  // Stored before the signal, so a slot that reads the service back sees the new state. Once
  // closed, the value is kept but not announced.
  currentState_ = state;
  if (!closed_) {
    emit stateChanged(state);
  }
}

void PlayerService::onTracks(const QString &playerId, const NativePlayerTrackSet &trackSet) {
  if (!accepts(playerId)) {
    return;
  }
  currentTrackSet_ = trackSet;
  if (!closed_) {
    emit trackSetChanged(trackSet);
  }
}

// Errors are only signalled, not cached like state and tracks, so a listener that connects later
// misses them. The cached state stays as it was.
void PlayerService::onError(const QString &playerId, const QString &code, const QString &message) {
  if (!accepts(playerId)) {
    return;
  }
  const AppErrorCode kind = appErrorCodeFromCode(std::optional<QString>(code), AppErrorCode::playerFailed);
  // The backend's own code text travels along as the native code, beside the app's error kind. The
  // failure is marked as not retryable.
  AppErrorPtr error = playerError(kind, message, false, nullptr, code);
  logger_.warning(QStringLiteral("native playback failed"), {{"code", code}});
  if (!closed_) {
    emit errorRaised(error);
  }
}

QCoro::Task<Result<void>> PlayerService::open(QString path, PlayerDuration startPosition,
                                              QList<NativeExternalSubtitle> subtitles) {
  // The service may be destroyed while the backend is opening; this guard tells the code after
  // each wait whether members may still be touched.
  QPointer<PlayerService> alive(this);
  auto job = runGuarded(
      [this, alive, path, startPosition, subtitles]() -> QCoro::Task<void> {
        // Set before the backend starts, so events it sends during the open already pass the id
        // check. The cache is cleared first too, without a signal, so the new file does not show
        // the last one's position or tracks.
        currentPlayerId_ = kPlayerPageId;
        currentState_ = NativePlayerState::idle();
        currentTrackSet_ = NativePlayerTrackSet::empty();
        QPointer<NativePlayer> backend = backend_;
        auto open = backend->open(kPlayerPageId, path, startPosition, subtitles);
        co_await std::move(open);
        // The logger is a member, so nothing may be logged once the service is gone.
        if (!alive) {
          co_return;
        }
        logger_.info(QStringLiteral("native player opened local file"), {{"playerId", kPlayerPageId},
                                                                         {"subtitles", int(subtitles.size())},
                                                                         {"live", startPosition > PlayerDuration(0)}});
      },
      QStringLiteral("openNativePlayer"));
  Result<void> result = co_await std::move(job);
  if (result.isFailure() && alive) {
    // A failed open leaves nothing open behind; the caller gets the open's failure.
    currentPlayerId_.reset();
    QPointer<NativePlayer> backend = backend_;
    // Guarded separately and its result dropped, so a failing cleanup cannot replace the open's
    // error. The lambda holds only the backend pointer, which lets it finish without the service.
    auto cleanup = runGuarded(
        [backend]() -> QCoro::Task<void> {
          if (backend) {
            auto dispose = backend->dispose(kPlayerPageId);
            co_await std::move(dispose);
          }
        },
        QStringLiteral("disposeNativePlayer"));
    co_await std::move(cleanup);
  }
  co_return result;
}

// Shared path of the calls that need an open file. With no current id it returns a
// playerUnavailable failure and does not touch the backend.
QCoro::Task<Result<void>> PlayerService::runOnOpenedPlayer(QString operation, OpenedPlayerCall call) {
  if (!currentPlayerId_) {
    co_return Result<void>(
        Failure(playerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器尚未打开本机文件"))));
  }
  // The id and the guarded backend pointer are copied before the wait. The call thus keeps its
  // player even if dispose clears the current id meanwhile, and no member is read afterwards.
  QPointer<NativePlayer> backend = backend_;
  const QString playerId = *currentPlayerId_;
  auto job = runGuarded(
      [backend, playerId, call]() -> QCoro::Task<void> {
        // The QPointer turns null when the backend is destroyed; the throw reports that through
        // the guarded job.
        if (!backend) {
          throwPlayerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器不可用"));
        }
        auto step = call(*backend, playerId);
        co_await std::move(step);
      },
      operation);
  Result<void> result = co_await std::move(job);
  co_return result;
}

namespace {

// These helpers are not coroutines themselves: they hand on the backend's task, in the shape
// runOnOpenedPlayer expects.
QCoro::Task<void> callPlay(NativePlayer &backend, QString id) { return backend.play(std::move(id)); }
QCoro::Task<void> callPause(NativePlayer &backend, QString id) { return backend.pause(std::move(id)); }
QCoro::Task<void> callDisableSubtitles(NativePlayer &backend, QString id) {
  return backend.disableSubtitles(std::move(id));
}

}  // namespace

QCoro::Task<Result<void>> PlayerService::play() {
  auto job = runOnOpenedPlayer(QStringLiteral("play"), &callPlay);
  Result<void> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<Result<void>> PlayerService::pause() {
  auto job = runOnOpenedPlayer(QStringLiteral("pause"), &callPause);
  Result<void> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<Result<void>> PlayerService::seek(PlayerDuration position) {
  // Returns the backend's own task. Both arguments are passed by value, so that task does not
  // depend on this lambda's capture.
  OpenedPlayerCall call = [position](NativePlayer &backend, QString id) -> QCoro::Task<void> {
    return backend.seek(std::move(id), position);
  };
  auto job = runOnOpenedPlayer(QStringLiteral("seek"), std::move(call));
  Result<void> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<Result<void>> PlayerService::selectSubtitle(QString trackId) {
  OpenedPlayerCall call = [trackId](NativePlayer &backend, QString id) -> QCoro::Task<void> {
    return backend.selectSubtitle(std::move(id), trackId);
  };
  auto job = runOnOpenedPlayer(QStringLiteral("selectSubtitle"), std::move(call));
  Result<void> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<Result<void>> PlayerService::disableSubtitles() {
  auto job = runOnOpenedPlayer(QStringLiteral("disableSubtitles"), &callDisableSubtitles);
  Result<void> result = co_await std::move(job);
  co_return result;
}

// Works without an open file, since the current id is not checked. The value is passed on without
// a range check, and the result is what the backend reports, which may differ from the request.
QCoro::Task<Result<double>> PlayerService::setVolume(double volume) {
  QPointer<NativePlayer> backend = backend_;
  auto job = runGuarded(
      [backend, volume]() -> QCoro::Task<double> {
        if (!backend) {
          throwPlayerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器不可用"));
        }
        auto set = backend->setVolume(volume);
        const double reported = co_await std::move(set);
        co_return reported;
      },
      QStringLiteral("setMediaVolume"));
  Result<double> result = co_await std::move(job);
  co_return result;
}

// Needs a backend but no open file; the percentage goes through unchanged.
QCoro::Task<Result<void>> PlayerService::setSubtitleLift(int percent) {
  QPointer<NativePlayer> backend = backend_;
  auto job = runGuarded(
      [backend, percent]() -> QCoro::Task<void> {
        if (!backend) {
          throwPlayerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器不可用"));
        }
        auto set = backend->setSubtitleLift(percent);
        co_await std::move(set);
      },
      QStringLiteral("setSubtitleLift"));
  Result<void> result = co_await std::move(job);
  co_return result;
}

QCoro::Task<Result<double>> PlayerService::getVolume() {
  QPointer<NativePlayer> backend = backend_;
  auto job = runGuarded(
      [backend]() -> QCoro::Task<double> {
        if (!backend) {
          throwPlayerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器不可用"));
        }
        auto get = backend->getVolume();
        const double volume = co_await std::move(get);
        co_return volume;
      },
      QStringLiteral("getMediaVolume"));
  Result<double> result = co_await std::move(job);
  co_return result;
}

// Clears the service's own view first, then releases the backend player. With nothing open it
// still resets the cache and succeeds.
QCoro::Task<Result<void>> PlayerService::dispose() {
  // Takes and clears the id in one step before any wait. A second dispose during the wait finds
  // none and succeeds without another backend call, and a play in that time fails as not open.
  const std::optional<QString> playerId = std::exchange(currentPlayerId_, std::nullopt);
  currentState_ = NativePlayerState::idle();
  currentTrackSet_ = NativePlayerTrackSet::empty();
  if (!playerId) {
    co_return Result<void>(Success());
  }
  QPointer<NativePlayer> backend = backend_;
  const QString id = *playerId;
  auto job = runGuarded(
      [backend, id]() -> QCoro::Task<void> {
        // A backend that is already gone leaves nothing to release, so this counts as success,
        // unlike in the playback calls.
        if (backend) {
          auto dispose = backend->dispose(id);
          co_await std::move(dispose);
        }
      },
      QStringLiteral("disposeNativePlayer"));
  Result<void> result = co_await std::move(job);
  co_return result;
}

}  // namespace ovra
