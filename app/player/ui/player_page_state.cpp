#include "app/player/ui/player_page_state.h"

#include "app/core/user_messages.h"
#include "app/player/domain/readiness/playback_readiness_waiter.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/player_service.h"

#include <QTimer>

namespace ovra {

using namespace std::chrono_literals;

namespace {

constexpr auto kHideDelay = 4s;
constexpr auto kFrame = 16ms;
constexpr int kAutoSelectRetries = 20;
constexpr auto kAutoSelectPause = 250ms;

}  // namespace

QString toString(PlayerMenuAction action) {
  static const char *const names[]{"reload", "rescan", "info"};
  return QStringLiteral("_PlayerMenuAction.") + QLatin1String(names[int(action)]);
}

QString formatPlaybackTime(PlayerDuration position) {
  const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(position).count());
  const qint64 hours = total / 3600;
  const qint64 minutes = (total / 60) % 60;
  const qint64 seconds = total % 60;
  const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar(u'0')).arg(seconds, 2, 10, QChar(u'0'));
  return hours > 0 ? QString::number(hours) + u':' + mmss : mmss;
}

PlayerPageState::PlayerPageState(PlayerPageEnv env, std::optional<QString> taskId, std::optional<QString> resourceId,
                                 std::optional<QString> resourceFileId, QObject *parent)
    : QObject(parent), env_(std::move(env)), taskId_(std::move(taskId)), resourceId_(std::move(resourceId)),
      resourceFileId_(std::move(resourceFileId)) {
  if (env_.player) {
    connections_ << connect(env_.player, &PlayerService::stateChanged, this, &PlayerPageState::onPlayerState);
    connections_ << connect(env_.player, &PlayerService::errorRaised, this, &PlayerPageState::onPlayerError);
  }
  if (env_.downloads) {
    connections_ << connect(env_.downloads, &PlayerDownloadsPort::tasksChanged, this, &PlayerPageState::onTasksChanged);
  }
}

PlayerPageState::~PlayerPageState() { dispose(); }

void PlayerPageState::start() {
  surfaceStep();
  openFile();
  scheduleControlsHide();
}

bool PlayerPageState::isActive() const {
  return f_.session && !f_.opening && !f_.openError && !f_.waitingForReadiness;
}

NativePlayerState PlayerPageState::playerState() const {
  return env_.player ? env_.player->currentState() : NativePlayerState::idle();
}

struct PlayerPageState::PauseAwaiter {
  PlayerPageState *state;
  std::chrono::milliseconds delay;

  bool await_ready() const noexcept { return !state->mounted_; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The timer lives in the page's list: it never fires for a page that is gone.
    const quint64 id = state->nextPause_++;
    PendingPause &pending = state->pauses_[id];
    pending.waiter = handle;
    pending.timer = state->env_.timers->singleShot(delay, [page = state, id] { page->endPause(id); });
  }
  void await_resume() const noexcept {}
};

QCoro::Task<void> PlayerPageState::pause(std::chrono::milliseconds delay) {
  PauseAwaiter awaiter{this, delay};
  co_await awaiter;
}

void PlayerPageState::endPause(quint64 id) {
  const auto found = pauses_.find(id);
  if (found == pauses_.end()) {
    return;
  }
  const std::coroutine_handle<> waiter = found->second.waiter;
  pauses_.erase(found);  // destroys the timer, possibly from inside its own timeout, which it allows
  waiter.resume();
}

void PlayerPageState::endPauses() {
  while (!pauses_.empty()) {
    endPause(pauses_.begin()->first);
  }
}

QCoro::Task<void> PlayerPageState::waitFrames(int frames) {
  auto wait = pause(frames * kFrame);
  co_await std::move(wait);
}

QCoro::Task<void> PlayerPageState::surfaceStep() {
  // The video surface is never built in the page's first frames.
  QPointer<PlayerPageState> self(this);
  co_await waitFrames(2);
  if (!self || !mounted_ || f_.closing) {
    co_return;
  }
  f_.surfaceEnabled = true;
  update();
}

// ---- Opening -----------------------------------------------------------------------------------------

QCoro::Task<void> PlayerPageState::openFile() {
  QPointer<PlayerPageState> self(this);
  if (!env_.player || !env_.downloads) {
    co_return;
  }
  if (!env_.player->isAvailable()) {
    f_.openError = playerError(AppErrorCode::playerUnavailable, QStringLiteral("当前平台尚未接入原生播放器"));
    f_.opening = false;
    update();
    co_return;
  }
  QPointer<PlayerDownloadsPort> downloads = env_.downloads;
  auto open = downloads->openSession(resourceFileId_, resourceId_, taskId_);
  const Result<PlayerStreamSession> opened = co_await std::move(open);
  if (!self || !mounted_) {
    // Nobody will release a session obtained for a page that is gone: do it now.
    if (downloads && opened.isSuccess()) {
      downloads->releaseQuietly(opened.value().taskId);
    }
    co_return;
  }
  if (opened.isFailure()) {
    f_.openError = opened.error();
    f_.opening = false;
    update();
    co_return;
  }
  f_.session = opened.value();
  f_.opening = false;
  update();
  if (f_.session->isLive()) {
    auto wait = waitForReadiness();
    const bool ready = co_await std::move(wait);
    if (!ready || !self || !mounted_) {
      co_return;
    }
  }
  auto play = detectSubtitlesAndPlay();
  co_await std::move(play);
}

QCoro::Task<bool> PlayerPageState::waitForReadiness() {
  QPointer<PlayerPageState> self(this);
  if (!env_.readiness || !f_.session) {
    co_return true;
  }
  const PlayerStreamSession session = *f_.session;
  const auto readinessError = [](const PlaybackReadinessResult &result) {
    return playerError(AppErrorCode::playerFailed,
                       result.message.value_or(QStringLiteral("播放准备失败，本机数据不足。")), true);
  };
  auto probe = env_.readiness->probe(session.fileName, session.localPath);
  const PlaybackReadinessResult first = co_await std::move(probe);
  if (!self || !mounted_) {
    co_return false;
  }
  if (first.status == PlaybackReadinessStatus::ready) {
    co_return true;
  }
  if (first.status == PlaybackReadinessStatus::failed) {
    const AppErrorPtr error = readinessError(first);
    reportPlayerError(error, QStringLiteral("readiness"));
    f_.openError = error;
    f_.openErrorText = first.message;
    update();
    co_return false;
  }
  std::shared_ptr<PlaybackReadinessWaiter> waiter = env_.readiness->startWaiter(session.fileName, session.localPath);
  readinessWaiter_ = waiter;
  f_.waitingForReadiness = true;
  f_.readinessMessage = first.message;
  update();
  auto awaited = waiter->result();
  const PlaybackReadinessResult result = co_await std::move(awaited);
  if (!self) {
    co_return false;
  }
  if (readinessWaiter_ == waiter) {
    readinessWaiter_.reset();
  }
  if (!mounted_ || result.cancelled) {
    co_return false;
  }
  f_.waitingForReadiness = false;
  f_.readinessMessage.reset();
  if (result.status == PlaybackReadinessStatus::ready) {
    update();
    co_return true;
  }
  const AppErrorPtr error = readinessError(result);
  reportPlayerError(error, QStringLiteral("readiness_timeout"));
  f_.openError = error;
  f_.openErrorText = result.message;
  update();
  co_return false;
}

QCoro::Task<void> PlayerPageState::detectSubtitlesAndPlay() {
  QPointer<PlayerPageState> self(this);
  if (!f_.session) {
    co_return;
  }
  const PlayerStreamSession session = *f_.session;
  SubtitleCatalog catalog;
  if (env_.subtitles) {
    auto detect = env_.subtitles->detect(session);
    const Result<SubtitleCatalog> detected = co_await std::move(detect);
    if (!self || !mounted_) {
      co_return;
    }
    if (detected.isSuccess()) {
      catalog = detected.value();
    }
  }
  auto open = openPlayer(session, catalog);
  co_await std::move(open);
}

QCoro::Task<void> PlayerPageState::openPlayer(PlayerStreamSession session, SubtitleCatalog catalog) {
  QPointer<PlayerPageState> self(this);
  if (!env_.player) {
    co_return;
  }
  f_.catalog = catalog;
  f_.playerTracks = buildPlayerSubtitleTracks(catalog);
  f_.playerError.reset();
  update();

  QString source = session.localPath;
  if (session.isLive() && env_.downloads) {
    auto url = env_.downloads->localStreamUrl(session.taskId);
    const std::optional<QString> stream = co_await std::move(url);
    if (!self) {
      co_return;
    }
    if (stream) {
      source = *stream;
    }
  }
  if (!mounted_) {
    co_return;
  }
  // After a playback error the last known position lets a retry go on where playback stopped.
  const PlayerDuration start = env_.player->currentState().position;
  auto open = env_.player->open(source, start, f_.playerTracks.nativeSubtitles());
  const Result<void> opened = co_await std::move(open);
  if (!self || !mounted_) {
    co_return;
  }
  if (opened.isFailure()) {
    reportPlayerError(opened.error(), QStringLiteral("open"));
    f_.playerError = opened.error();
    update();
    co_return;
  }
  readVolume();
  if (env_.track) {
    env_.track(QStringLiteral("play_start"),
               {{"file_type", session.isVideo ? "video" : "audio"}, {"source", session.complete ? "local" : "streaming"}});
  }
  if (catalog.autoSelected) {
    // A bitmap track or one without a path was never handed over: nothing to select, no retries.
    if (const std::optional<QString> playerId = f_.playerTracks.playerIdOfTrack(catalog.autoSelected->id)) {
      auto select = autoSelectSubtitle(*playerId);
      co_await std::move(select);
    }
  }
}

QCoro::Task<void> PlayerPageState::autoSelectSubtitle(QString playerTrackId) {
  QPointer<PlayerPageState> self(this);
  PlayerService *player = env_.player;
  auto first = player->selectSubtitle(playerTrackId);
  Result<void> selected = co_await std::move(first);
  int retries = 0;
  // The player may list a file's tracks a little after the open: poll its track set for a while.
  while (selected.isFailure() && retries < kAutoSelectRetries) {
    auto wait = pause(kAutoSelectPause);
    co_await std::move(wait);
    if (!self || !mounted_) {
      co_return;
    }
    ++retries;
    if (!player->currentTrackSet().find(playerTrackId)) {
      continue;
    }
    PlayerService::OpenedPlayerCall call = [playerTrackId](NativePlayer &backend, QString id) -> QCoro::Task<void> {
      return backend.selectSubtitle(std::move(id), playerTrackId);
    };
    auto again = player->runOnOpenedPlayer(QStringLiteral("selectSubtitle"), std::move(call));
    selected = co_await std::move(again);
    if (!self || !mounted_) {
      co_return;
    }
  }
  if (!self || !mounted_) {
    co_return;
  }
  if (selected.isSuccess() && retries > 0) {
    autoSubtitleLog_.debug(QStringLiteral("subtitle auto-selected after retry"),
                           {{"trackId", playerTrackId}, {"retries", retries}});
  }
  if (selected.isFailure()) {
    f_.playerError = selected.error();
    update();
  } else if (env_.track) {
    const std::optional<SubtitleTrack> track = f_.playerTracks.trackFor(playerTrackId);
    env_.track(QStringLiteral("subtitle_select"),
               {{"language", track ? track->language : QString()},
                {"provider", track ? subtitleSourceTypeName(track->source) : QString()}});
  }
}

QCoro::Task<void> PlayerPageState::retryOpen() {
  stopReadinessWait();
  f_.openError.reset();
  f_.openErrorText.reset();
  f_.playerError.reset();
  f_.waitingForReadiness = false;
  f_.readinessMessage.reset();
  f_.opening = true;
  update();
  auto open = openFile();
  co_await std::move(open);
}

void PlayerPageState::reportPlayerError(const AppErrorPtr &error, const QString &source) {
  if (env_.reportError) {
    env_.reportError(error, source);
  }
}

// ---- Leaving -----------------------------------------------------------------------------------------

void PlayerPageState::requestClose() {
  if (!f_.closing) {
    closePage();
  }
}

QCoro::Task<void> PlayerPageState::closePage() {
  QPointer<PlayerPageState> self(this);
  if (f_.closing || !mounted_) {
    co_return;
  }
  cancelHideTimer();
  f_.closing = true;
  f_.surfaceEnabled = false;  // the video view leaves first; the released placeholder takes its place
  f_.controlsVisible = false;
  update();
  co_await waitFrames(2);
  if (!self || !mounted_) {
    co_return;
  }
  if (env_.player && env_.player->currentPlayerId()) {
    try {
      auto flush = env_.player->backend().flushPlatformMessages(*env_.player->currentPlayerId());
      co_await std::move(flush);
    } catch (...) {
      serviceLog_.warning(QStringLiteral("flush player platform messages failed"), {}, std::current_exception());
    }
    if (!self || !mounted_) {
      co_return;
    }
  }
  co_await waitFrames(1);
  if (!self || !mounted_) {
    co_return;
  }
  stopReadinessWait();
  auto release = releasePlayback();
  co_await std::move(release);
  if (!self || !mounted_) {
    co_return;
  }
  f_.released = true;
  update();
  co_await waitFrames(1);
  if (!self || !mounted_) {
    co_return;
  }
  if (env_.pop) {
    env_.pop();
  }
}

QCoro::Task<void> PlayerPageState::releasePlayback() {
  if (f_.playbackReleased) {
    co_return;
  }
  f_.playbackReleased = true;
  if (f_.session && env_.downloads) {
    env_.downloads->releaseQuietly(f_.session->taskId);
  }
  if (env_.player) {
    auto dispose = env_.player->dispose();
    co_await std::move(dispose);
  }
}

void PlayerPageState::dispose() {
  if (!mounted_) {
    return;
  }
  mounted_ = false;
  stopReadinessWait();
  cancelHideTimer();
  endPauses();
  releasePlayback();
  for (const auto &connection : connections_) {
    disconnect(connection);
  }
  connections_.clear();
}

void PlayerPageState::stopReadinessWait() {
  if (auto waiter = std::exchange(readinessWaiter_, nullptr)) {
    waiter->stop();
  }
}

// ---- Controls visibility, lock and the subtitle panel ----------------------------------------------

void PlayerPageState::cancelHideTimer() { hideTimer_.reset(); }

void PlayerPageState::scheduleControlsHide() {
  cancelHideTimer();
  QPointer<PlayerPageState> self(this);
  hideTimer_ = env_.timers->singleShot(kHideDelay, [self] {
    if (!self || !self->mounted_ || self->f_.locked || self->f_.subtitlePanelOpen) {
      return;
    }
    if (self->playerState().isRunning() && self->f_.controlsVisible) {
      self->f_.controlsVisible = false;
      self->update();
    }
  });
}

void PlayerPageState::revealControls() {
  if (!mounted_) {
    return;
  }
  if (!f_.controlsVisible) {
    f_.controlsVisible = true;
    update();
  }
  scheduleControlsHide();
}

void PlayerPageState::toggleLock() {
  f_.locked = !f_.locked;
  f_.controlsVisible = true;
  update();
  if (!f_.locked) {
    scheduleControlsHide();
  }
}

void PlayerPageState::openSubtitlePanel() {
  if (!mounted_) {
    return;
  }
  f_.subtitlePanelOpen = true;
  update();
  revealControls();
}

void PlayerPageState::closeSubtitlePanel() {
  if (!mounted_ || !f_.subtitlePanelOpen) {
    return;
  }
  f_.subtitlePanelOpen = false;
  update();
  revealControls();
}

void PlayerPageState::toggleSubtitlePanel() {
  if (f_.subtitlePanelOpen) {
    closeSubtitlePanel();
  } else {
    openSubtitlePanel();
  }
}

QString PlayerPageState::subtitleButtonLabel() const {
  const std::optional<QString> selected = playerState().selectedSubtitleId;
  if (!selected) {
    return QStringLiteral("字幕");
  }
  // The title of the subtitle panel's entry for that track.
  const NativePlayerTrackSet trackSet = env_.player ? env_.player->currentTrackSet() : NativePlayerTrackSet::empty();
  for (const SubtitleChoice &choice : buildSubtitleChoices(f_.catalog, f_.playerTracks, trackSet)) {
    if (choice.id == *selected) {
      return choice.title;
    }
  }
  return QStringLiteral("字幕");
}

QCoro::Task<void> PlayerPageState::readVolume() {
  if (!env_.player || f_.volumeReadInFlight) {
    co_return;
  }
  QPointer<PlayerPageState> self(this);
  f_.volumeReadInFlight = true;
  auto read = env_.player->getVolume();
  const Result<double> volume = co_await std::move(read);
  if (!self) {
    co_return;
  }
  f_.volumeReadInFlight = false;
  if (volume.isFailure() || !mounted_) {
    co_return;
  }
  const double value = volume.value();
  f_.playerVolume = value;
  if (f_.volumeDragging && std::abs(f_.volumeShown - f_.volumeApplied) < 1) {
    f_.volumeApplied = f_.volumeBase = f_.volumeShown = value;
  }
  update();
}

void PlayerPageState::toastFailure(const AppErrorPtr &error) {
  if (env_.toast && mounted_) {
    env_.toast(userMessageFor(error), PlayerToastTone::error);
  }
}

}  // namespace ovra
