/*
 * Takes a page from its ids to running playback. openFile obtains a download session, waits for
 * readiness if the file is still live, detects subtitles and hands the local path or stream
 * address to the player, after which an auto-selected subtitle is switched on. Outcomes go into
 * the page's fields, followed by an update for the views. retryOpen stops a pending wait, clears
 * the old errors and runs the chain again. Since the steps suspend, the page may be closed or gone
 * when one of them answers.
 */
#include "app/player/ui/player_page_opening.h"

#include "app/core/user_messages.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/playback_readiness_waiter.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/ui/page_timed_pauses.h"
#include "app/player/ui/player_page_state.h"

#include <QPointer>

namespace ovra {

using namespace std::chrono_literals;

namespace {

// Together with the pause below, this allows up to 20 * 250 ms = 5 s of waiting, plus the time the
// calls take.
constexpr int kAutoSelectRetries = 20;
constexpr auto kAutoSelectPause = 250ms;

}  // namespace

QCoro::Task<void> PlayerPageOpening::openFile() {
  QPointer<PlayerPageState> self(&page_);
  if (!env_.player || !env_.downloads) {
    co_return;
  }
  if (!env_.player->isAvailable()) {
    f_.openError = playerError(AppErrorCode::playerUnavailable, QStringLiteral("当前平台尚未接入原生播放器"));
    f_.opening = false;
    update();
    co_return;
  }
  // A guarded pointer of its own, because the port is needed even after the page is gone, to
  // release the session.
  QPointer<PlayerDownloadsPort> downloads = env_.downloads;
  auto open = downloads->openSession(ids_.resourceFileId, ids_.resourceId, ids_.taskId);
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
  // Opening ends once the session is known; a wait for readiness has its own flag and message.
  f_.opening = false;
  update();
  if (f_.session->isLive()) {
    auto wait = waitForReadiness();
    const bool ready = co_await std::move(wait);
    // On false there is nothing more to do here: the error is already in the fields, or the wait
    // was cancelled or the page left.
    if (!ready || !self || !mounted_) {
      co_return;
    }
  }
  auto play = detectSubtitlesAndPlay();
  co_await std::move(play);
}

// Gives true when playback may go on, which includes a page without a readiness service. The first
// probe lets a file that is ready pass without showing the waiting state.
QCoro::Task<bool> PlayerPageOpening::waitForReadiness() {
  QPointer<PlayerPageState> self(&page_);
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
    page_.reportPlayerError(error, QStringLiteral("readiness"));
    f_.openError = error;
    // Holds only the text that came with the result; the fallback wording lives in the error
    // itself.
    f_.openErrorText = first.message;
    update();
    co_return false;
  }
  std::shared_ptr<PlaybackReadinessWaiter> waiter = env_.readiness->startWaiter(session.fileName, session.localPath);
  // Shared with the page part so that stopReadinessWait can reach it, while the local pointer
  // keeps the waiter alive during the await.
  readinessWaiter_ = waiter;
  f_.waitingForReadiness = true;
  f_.readinessMessage = first.message;
  update();
  auto awaited = waiter->result();
  const PlaybackReadinessResult result = co_await std::move(awaited);
  if (!self) {
    co_return false;
  }
  // A retry may have stored a newer waiter by now, and that one must stay.
  if (readinessWaiter_ == waiter) {
    readinessWaiter_.reset();
  }
  // Leaves before the fields are touched: after a cancel through retryOpen they already belong to
  // the new attempt.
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
  page_.reportPlayerError(error, QStringLiteral("readiness_timeout"));
  f_.openError = error;
  f_.openErrorText = result.message;
  update();
  co_return false;
}

QCoro::Task<void> PlayerPageOpening::detectSubtitlesAndPlay() {
  QPointer<PlayerPageState> self(&page_);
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
    // A failed detection does not stop playback; the file opens with an empty catalog.
    if (detected.isSuccess()) {
      catalog = detected.value();
    }
  }
  auto open = openPlayer(session, catalog);
  co_await std::move(open);
}

QCoro::Task<void> PlayerPageOpening::openPlayer(PlayerStreamSession session, SubtitleCatalog catalog) {
  QPointer<PlayerPageState> self(&page_);
  if (!env_.player) {
    co_return;
  }
  // The catalog and its track map are replaced together, since the player ids used later for
  // selection come from this map.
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
    // Without a stream address a live file is opened from its local path.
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
    page_.reportPlayerError(opened.error(), QStringLiteral("open"));
    f_.playerError = opened.error();
    update();
    co_return;
  }
  // Not awaited: the level is fetched alongside, so that a first volume drag has something to
  // start from.
  page_.readVolume();
  if (env_.track) {
    env_.track(QStringLiteral("play_start"), {{"file_type", session.isVideo ? "video" : "audio"},
                                              {"source", session.complete ? "local" : "streaming"}});
  }
  if (catalog.autoSelected) {
    // A bitmap track or one without a path was never handed over: nothing to select, no retries.
    if (const std::optional<QString> playerId = f_.playerTracks.playerIdOfTrack(catalog.autoSelected->id)) {
      auto select = autoSelectSubtitle(*playerId);
      co_await std::move(select);
    }
  }
}

// Selects the track at once and, if that fails, tries again after pauses until it works or the
// retries run out.
QCoro::Task<void> PlayerPageOpening::autoSelectSubtitle(QString playerTrackId) {
  QPointer<PlayerPageState> self(&page_);
  PlayerService *player = env_.player;
  auto first = player->selectSubtitle(playerTrackId);
  Result<void> selected = co_await std::move(first);
  int retries = 0;
  // The player may list a file's tracks a little after the open: poll its track set for a while.
  while (selected.isFailure() && retries < kAutoSelectRetries) {
    auto wait = pauses_.pause(kAutoSelectPause);
    co_await std::move(wait);
    if (!self || !mounted_) {
      co_return;
    }
    ++retries;
    // A look that does not find the track still uses up a retry, so the loop ends even if the
    // track never appears.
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
  // The last failure appears as a player error, though the file itself was opened.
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

QCoro::Task<void> PlayerPageOpening::retryOpen() {
  // Comes before the resets, so the old wait is told to stop before a new attempt begins.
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

void PlayerPageOpening::stopReadinessWait() {
  // The member is emptied before stop() runs, so if the waiting coroutine resumes at once it no
  // longer finds its waiter there. A second call does nothing.
  if (auto waiter = std::exchange(readinessWaiter_, nullptr)) {
    waiter->stop();
  }
}

}  // namespace ovra
