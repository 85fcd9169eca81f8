/*
 * Runs a player page from its first frame to its pop: start() launches the surface, the file
 * opening and the hide timer, closePage() walks the way out, and dispose() cuts everything short.
 * The opening, gesture and stream parts work on the same fields and mounted flag by reference, and
 * views hear of changes through changed(). Coroutines that use the page after an await hold a
 * QPointer and test it before reading a member. Both ways out meet in releasePlayback(), which
 * does its work once.
 */
#include "app/player/ui/player_page_state.h"

#include "app/core/user_messages.h"
#include "app/player/domain/player_service.h"

#include <QTimer>

namespace ovra {

using namespace std::chrono_literals;

namespace {

constexpr auto kHideDelay = 4s;

}  // namespace

// The text is looked up by the enumerator's integer value, so the array has to keep the order of
// the enum.
QString toString(PlayerMenuAction action) {
  static const char *const names[]{"reload", "rescan", "info"};
  return QStringLiteral("_PlayerMenuAction.") + QLatin1String(names[int(action)]);
}

// Fractions of a second are cut off and a negative position counts as zero. Hours appear from 3600
// s on: 3599.9 s gives "59:59", while 3600 s gives "1:00:00".
QString formatPlaybackTime(PlayerDuration position) {
  const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(position).count());
  const qint64 hours = total / 3600;
  const qint64 minutes = (total / 60) % 60;
  const qint64 seconds = total % 60;
  const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar(u'0')).arg(seconds, 2, 10, QChar(u'0'));
  return hours > 0 ? QString::number(hours) + u':' + mmss : mmss;
}

void PlayerPagePart::update() const { emit page_.changed(); }

// The parts receive references to f_, env_, mounted_ and pauses_, so those members have to stay
// declared ahead of them: members are built in declaration order and destroyed in reverse.
PlayerPageState::PlayerPageState(PlayerPageEnv env, std::optional<QString> taskId, std::optional<QString> resourceId,
                                 std::optional<QString> resourceFileId, QObject *parent)
    : QObject(parent),
      env_(std::move(env)),
      pauses_(env_.timers, mounted_),
      opening_(part(), {std::move(taskId), std::move(resourceId), std::move(resourceFileId)}),
      gestures_(part()),
      streamWatch_(part()) {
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

bool PlayerPageState::isActive() const { return f_.session && !f_.opening && !f_.openError && !f_.waitingForReadiness; }

NativePlayerState PlayerPageState::playerState() const {
  return env_.player ? env_.player->currentState() : NativePlayerState::idle();
}

QCoro::Task<void> PlayerPageState::surfaceStep() {
  // The video surface is never built in the page's first frames.
  QPointer<PlayerPageState> self(this);
  co_await pauses_.waitFrames(2);
  // A close that began during the two frames has already switched the surface off; without the
  // closing test it would be switched on again here.
  if (!self || !mounted_ || f_.closing) {
    co_return;
  }
  f_.surfaceEnabled = true;
  update();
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

// The steps depend on one another: the video view leaves, the platform messages are flushed while
// the player still has an id, playback is released, the placeholder gets a frame, and the page is
// popped last. A dispose() in between clears the mounted flag, and the next check ends the walk.
QCoro::Task<void> PlayerPageState::closePage() {
  QPointer<PlayerPageState> self(this);
  if (f_.closing || !mounted_) {
    co_return;
  }
  cancelHideTimer();
  // Set before the first await, so a second close request during the walk returns at once.
  f_.closing = true;
  f_.surfaceEnabled = false;  // the video view leaves first; the released placeholder takes its place
  f_.controlsVisible = false;
  update();
  co_await pauses_.waitFrames(2);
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
  co_await pauses_.waitFrames(1);
  if (!self || !mounted_) {
    co_return;
  }
  opening_.stopReadinessWait();
  auto release = releasePlayback();
  co_await std::move(release);
  if (!self || !mounted_) {
    co_return;
  }
  f_.released = true;
  update();
  co_await pauses_.waitFrames(1);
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
  // Set before the await, so closePage() and dispose() do not both release. Nothing of the page is
  // used after the await, which lets dispose() start this from the destructor without waiting for
  // it.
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
  // Cleared first: a page coroutine that resumes during the steps below finds the page unmounted
  // and stops at its check. It also makes a second call return at once, such as the destructor's
  // after an explicit dispose().
  mounted_ = false;
  opening_.stopReadinessWait();
  cancelHideTimer();
  pauses_.endAll();
  releasePlayback();
  for (const auto &connection : connections_) {
    disconnect(connection);
  }
  connections_.clear();
}

// ---- Controls visibility, lock and the subtitle panel ----------------------------------------------

void PlayerPageState::cancelHideTimer() { hideTimer_.reset(); }

void PlayerPageState::scheduleControlsHide() {
  cancelHideTimer();
  QPointer<PlayerPageState> self(this);
  // The conditions are read when the timer fires, not when it is set: a pause 3 s into the 4 s
  // delay keeps the controls on screen.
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
  // Restarted even when the controls were already visible, so the full delay runs again.
  scheduleControlsHide();
}

void PlayerPageState::toggleLock() {
  f_.locked = !f_.locked;
  f_.controlsVisible = true;
  update();
  // When locking, a timer still pending is left alone, because its callback does nothing while the
  // page is locked.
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

void PlayerPageState::toastFailure(const AppErrorPtr &error) {
  if (env_.toast && mounted_) {
    env_.toast(userMessageFor(error), PlayerToastTone::error);
  }
}

// ---- Taps, the more menu and the player's events ----------------------------------------------------

void PlayerPageState::onSurfaceTap() {
  if (!mounted_ || f_.locked) {
    return;
  }
  // An open panel takes the tap before the controls do. Closing it goes through revealControls(),
  // so that tap leaves the controls visible and the next one hides them.
  if (f_.subtitlePanelOpen) {
    closeSubtitlePanel();
  } else if (f_.controlsVisible) {
    cancelHideTimer();
    f_.controlsVisible = false;
    update();
  } else {
    revealControls();
  }
}

QCoro::Task<void> PlayerPageState::showMoreMenu() {
  if (f_.session) {
    emit moreMenuRequested(f_.session->isLive());
  }
  co_return;
}

QCoro::Task<void> PlayerPageState::onMenuAction(std::optional<PlayerMenuAction> action) {
  if (!action || !mounted_ || !f_.session) {
    co_return;
  }
  switch (*action) {
    case PlayerMenuAction::reload: {
      auto open = opening_.openPlayer(*f_.session, f_.catalog);
      co_await std::move(open);
      break;
    }
    case PlayerMenuAction::rescan: {
      // The subtitles feature rescans its tracks; the page then reopens with what it found.
      if (subtitleRescan_) {
        auto rescan = subtitleRescan_();
        co_await std::move(rescan);
      } else {
        auto rescan = opening_.detectSubtitlesAndPlay();
        co_await std::move(rescan);
      }
      break;
    }
    case PlayerMenuAction::info:
      emit infoSheetRequested();
      break;
  }
}

void PlayerPageState::onPlayerState(const NativePlayerState &state) {
  if (!mounted_ || !f_.session) {
    return;
  }
  // The failure stays through idle states and is cleared by the first state that is not idle.
  if (state.playbackState != NativePlaybackState::idle && f_.playerError) {
    f_.playerError.reset();
  }
  update();
  // The session check above is a precondition of this call, which dereferences the session.
  streamWatch_.onPlaybackState(state);
}

void PlayerPageState::onPlayerError(const AppErrorPtr &error) {
  if (!mounted_) {
    return;
  }
  reportPlayerError(error, QStringLiteral("native"));
  f_.playerError = error;
  update();
}

void PlayerPageState::onTasksChanged() { streamWatch_.onTasksChanged(); }

}  // namespace ovra
