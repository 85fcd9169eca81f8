/*
 * Turns player calls into mpv commands and property writes, and mpv's property changes into state
 * and track events. Changes come in through the kernel's signals, are cached in fields, and are
 * read back from there when an event is built. Opening a file sets the player id that playback and
 * subtitle calls must match. Coroutines that touch members after an await check a QPointer first,
 * since the player may be destroyed while they are suspended.
 */
#include "app/player/domain/windows_player.h"

#include "app/player/domain/player_track_naming.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// The kernel gives seconds and PlayerDuration counts microseconds, so 1.5 becomes 1500000. An
// invalid value converts to 0, and NaN or infinity, which llround cannot represent, gives zero as
// well.
PlayerDuration secondsToDuration(const QVariant &value) {
  const double seconds = value.toDouble();
  return std::isfinite(seconds) ? PlayerDuration(qint64(std::llround(seconds * 1e6))) : PlayerDuration(0);
}

double clampVolume(double volume) { return volume < 0 ? 0 : (volume > 100 ? 100 : volume); }

bool isExternal(const QVariantMap &track) { return track.value(QStringLiteral("external")).toBool(); }

}  // namespace

WindowsPlayer::WindowsPlayer(const MpvKernel::Options &extraKernelOptions, QObject *parent)
    : NativePlayer(parent), kernel_(std::make_unique<MpvKernel>(extraKernelOptions)) {
  subscribeKernel();
}

WindowsPlayer::~WindowsPlayer() {
  // Set before the kernel goes, because the publish methods and onKernelError emit nothing once it
  // is true. A signal raised during the kernel's teardown therefore reaches no listener.
  closed_ = true;
  // The kernel's destructor has views free their render contexts before the player goes.
  kernel_.reset();
}

void WindowsPlayer::subscribeKernel() {
  connect(kernel_.get(), &MpvKernel::propertyChanged, this, &WindowsPlayer::onKernelProperty);
  connect(kernel_.get(), &MpvKernel::fileEnded, this, [this](int reason, int) {
    // Other endings are ignored here; reaching the end of the file is tracked through eof-reached.
    if (reason == MPV_END_FILE_REASON_ERROR) {
      onKernelError();
    }
  });
}

void WindowsPlayer::onKernelProperty(const QString &name, const QVariant &value) {
  if (name == QLatin1String("pause")) {
    // Playing is the inverse of pause, so validity is tested apart: toBool on an absent value
    // gives false, which would read as playing.
    playing_ = value.isValid() && !value.toBool();
  } else if (name == QLatin1String("paused-for-cache")) {
    buffering_ = value.toBool();
  } else if (name == QLatin1String("eof-reached")) {
    completed_ = value.toBool();
  } else if (name == QLatin1String("time-pos")) {
    position_ = secondsToDuration(value);
  } else if (name == QLatin1String("duration")) {
    duration_ = secondsToDuration(value);
  } else if (name == QLatin1String("demuxer-cache-time")) {
    buffered_ = secondsToDuration(value);
  } else if (name == QLatin1String("width")) {
    videoWidth_ = value.isValid() ? value.toInt() : 0;
  } else if (name == QLatin1String("height")) {
    videoHeight_ = value.isValid() ? value.toInt() : 0;
  } else if (name == QLatin1String("track-list")) {
    onKernelTracks(value.toList());
    // onKernelTracks and onSelectedTrack publish the state themselves, so falling through to the
    // end would send it twice.
    return;
  } else if (name == QLatin1String("sid")) {
    onSelectedTrack(value);
    return;
  } else {
    return;
  }
  publishState();
}

// Replaces both track lists from a full report. kernelTracks_ keeps everything, as onSelectedTrack
// and loadedExternalTrack need the external entries too. embeddedTracks_ leaves those out because
// buildTrackSet lists the external files from externalSubtitles_, and they would show up twice. A
// subtitle track with kernel id 2 becomes "mk:2".
void WindowsPlayer::onKernelTracks(const QVariantList &tracks) {
  kernelTracks_ = tracks;
  embeddedTracks_.clear();
  for (const QVariant &item : tracks) {
    const QVariantMap track = item.toMap();
    if (track.value(QStringLiteral("type")).toString() != QLatin1String("sub") || isExternal(track)) {
      continue;
    }
    const QString id = track.value(QStringLiteral("id")).toString();
    if (id.isEmpty() || id == QLatin1String("auto") || id == QLatin1String("no")) {
      continue;
    }
    embeddedTracks_.emplace_back(QStringLiteral("mk:") + id, track);
  }
  publishTracks();
  publishState();
}

// Maps the kernel's subtitle choice to the app's track id. An absent value, a boolean, "no",
// "auto" and empty text all count as nothing selected.
void WindowsPlayer::onSelectedTrack(const QVariant &sid) {
  const QString id = sid.toString();
  if (!sid.isValid() || sid.typeId() == QMetaType::Bool || id == QLatin1String("no") || id == QLatin1String("auto") ||
      id.isEmpty()) {
    selectedSubtitleId_.reset();
  } else {
    bool fromFile = false;
    for (const QVariant &item : kernelTracks_) {
      const QVariantMap track = item.toMap();
      if (track.value(QStringLiteral("type")).toString() == QLatin1String("sub") &&
          track.value(QStringLiteral("id")).toString() == id) {
        fromFile = isExternal(track);
      }
    }
    if (fromFile) {
      // A kernel id does not tell which entry of externalSubtitles_ it belongs to, so an "ext:N"
      // already chosen is kept as it is. An "mk:" choice is dropped, since the kernel now shows a
      // file instead.
      if (!selectedSubtitleId_ || !selectedSubtitleId_->startsWith(QLatin1String("ext:"))) {
        selectedSubtitleId_.reset();
      }
    } else {
      const QString key = QStringLiteral("mk:") + id;
      // The id may name a track that the last track list did not contain. The selection is then
      // cleared, so selectedId does not point at an embedded track missing from the published set.
      const bool known = std::any_of(embeddedTracks_.begin(), embeddedTracks_.end(),
                                     [&key](const auto &entry) { return entry.first == key; });
      selectedSubtitleId_ = known ? std::optional<QString>(key) : std::nullopt;
    }
  }
  publishTracks();
  publishState();
}

void WindowsPlayer::onKernelError() {
  // Before a load has succeeded, open reports the failure by throwing, so no event is sent for it
  // here.
  if (!opened_) {
    return;
  }
  logger_.warning(QStringLiteral("Windows playback kernel reported an error"));
  if (!closed_) {
    emit errorEvent(eventPlayerId(), QStringLiteral("PLAYER_FAILED"), QStringLiteral("该本机文件无法播放"));
  }
}

NativePlayerState WindowsPlayer::snapshot() const {
  NativePlayerState state;
  // The order of these tests sets the priority. A finished file reads as ended even when it is
  // also paused, and buffering hides playing: with both flags true, playbackState is buffering
  // while the playing field below stays true.
  if (!opened_) {
    state.playbackState = NativePlaybackState::idle;
  } else if (completed_) {
    state.playbackState = NativePlaybackState::ended;
  } else if (buffering_) {
    state.playbackState = NativePlaybackState::buffering;
  } else if (playing_) {
    state.playbackState = NativePlaybackState::playing;
  } else {
    state.playbackState = NativePlaybackState::paused;
  }
  state.position = position_;
  // Zero stands for a length not known yet and is passed on as no value.
  state.duration = duration_ > PlayerDuration(0) ? std::optional<PlayerDuration>(duration_) : std::nullopt;
  state.buffered = buffered_;
  state.playing = playing_;
  state.videoWidth = videoWidth_;
  state.videoHeight = videoHeight_;
  state.selectedSubtitleId = selectedSubtitleId_;
  return state;
}

NativePlayerTrackSet WindowsPlayer::buildTrackSet() const {
  NativePlayerTrackSet set;
  for (int i = 0; i < externalSubtitles_.size(); ++i) {
    const NativeExternalSubtitle &file = externalSubtitles_[i];
    NativePlayerTrack track;
    // The number is the position in the list given to open, and selectSubtitle uses it as an index
    // into that list. The list's order must not change while a file is open, or ids already handed
    // out would name other files.
    track.id = QStringLiteral("ext:") + QString::number(i);
    track.label = externalTrackLabel(file);
    track.language = file.language.value_or(QString());
    const QString suffix = QFileInfo(file.path).suffix().toLower();
    track.format = suffix.isEmpty() ? QStringLiteral("unknown") : suffix;
    track.source = NativeSubtitleSource::external;
    track.selected = selectedSubtitleId_ == track.id;
    set.tracks.append(track);
  }
  for (const auto &[key, kernelTrack] : embeddedTracks_) {
    NativePlayerTrack track;
    track.id = key;
    const QString title = kernelTrack.value(QStringLiteral("title")).toString();
    const QString language = kernelTrack.value(QStringLiteral("lang")).toString();
    // The title comes first, then the language code, then a fixed text when the track has neither.
    track.label = !title.isEmpty() ? title : (!language.isEmpty() ? language : QStringLiteral("内嵌字幕"));
    track.language = language;
    const QVariant codec = kernelTrack.value(QStringLiteral("codec"));
    track.format = subtitleFormatForCodec(codec.isValid() ? std::optional<QString>(codec.toString()) : std::nullopt);
    track.source = NativeSubtitleSource::embedded;
    track.selected = selectedSubtitleId_ == key;
    set.tracks.append(track);
  }
  set.selectedId = selectedSubtitleId_;
  return set;
}

void WindowsPlayer::publishState() {
  if (!closed_) {
    emit stateEvent(eventPlayerId(), snapshot());
  }
}

void WindowsPlayer::publishTracks() {
  if (!closed_) {
    emit tracksEvent(eventPlayerId(), buildTrackSet());
  }
}

// Guards the calls that need an open player. open sets the id before its load finishes, so a call
// made during loading passes, while one carrying the id of a player since replaced throws.
void WindowsPlayer::requireOpen(const QString &playerId) const {
  if (!openPlayerId_ || *openPlayerId_ != playerId) {
    throwPlayerError(AppErrorCode::playerUnavailable, QStringLiteral("播放器尚未打开本机文件"));
  }
}

// Reads the playback fields straight from the kernel and publishes nothing. The selected subtitle
// is not part of it and stays as the last selection or kernel report left it.
void WindowsPlayer::syncFromKernel() {
  position_ = secondsToDuration(kernel_->property("time-pos"));
  duration_ = secondsToDuration(kernel_->property("duration"));
  buffered_ = secondsToDuration(kernel_->property("demuxer-cache-time"));
  const QVariant pause = kernel_->property("pause");
  playing_ = pause.isValid() && !pause.toBool();
  buffering_ = kernel_->property("paused-for-cache").toBool();
  completed_ = kernel_->property("eof-reached").toBool();
  videoWidth_ = kernel_->property("width").toInt();
  videoHeight_ = kernel_->property("height").toInt();
}

// Leaves the player id, opened_ and the track lists to the caller, which also has to publish
// afterwards.
void WindowsPlayer::resetPlayback() {
  position_ = duration_ = buffered_ = PlayerDuration(0);
  playing_ = buffering_ = completed_ = false;
  videoWidth_ = videoHeight_ = 0;
  selectedSubtitleId_.reset();
}

QCoro::Task<void> WindowsPlayer::open(QString playerId, QString path, PlayerDuration startPosition,
                                      QList<NativeExternalSubtitle> subtitles) {
  if (playerId.trimmed().isEmpty()) {
    throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("播放器标识不能为空"));
  }
  if (path.trimmed().isEmpty()) {
    throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("播放文件路径不能为空"));
  }
  QPointer<WindowsPlayer> alive(this);
  // The old file is stopped while its player id is still in force. This await lies outside the try
  // block, so a stop that throws leaves the old id and track lists in place.
  if (openPlayerId_) {
    auto stop = kernel_->command({QStringLiteral("stop")});
    co_await std::move(stop);
    if (!alive) {
      co_return;
    }
  }
  openPlayerId_ = playerId;
  externalSubtitles_ = subtitles;
  embeddedTracks_.clear();
  opened_ = false;
  resetPlayback();
  // Sent before the load so that listeners drop the previous file's tracks and position at once;
  // with opened_ false the state reads as idle.
  publishTracks();
  publishState();
  try {
    // A start at or below zero means the beginning, and 90500000 microseconds becomes 90.5
    // seconds.
    const double startSeconds = startPosition > PlayerDuration(0) ? double(startPosition.count()) / 1e6 : 0.0;
    auto load = kernel_->loadFile(mediaUriFor(path), startSeconds);
    co_await std::move(load);
  } catch (...) {
    const std::exception_ptr cause = std::current_exception();
    // Only the clean-up depends on the player still being there; the caller gets the error either
    // way.
    if (alive) {
      logger_.warning(QStringLiteral("Windows native player failed to open media"), {}, cause);
      opened_ = false;
      openPlayerId_.reset();
      resetPlayback();
      publishTracks();
      publishState();
    }
    throwPlayerError(AppErrorCode::playerFailed, QStringLiteral("本机文件无法播放"), true, cause);
  }
  if (!alive) {
    co_return;
  }
  // Must come before the publishing below, as snapshot reports idle while it is false. The fields
  // are then read directly, without relying on change reports having arrived, and onKernelTracks
  // sends both events.
  opened_ = true;
  syncFromKernel();
  onKernelTracks(kernel_->property("track-list").toList());
}

// Only writes the kernel's property. playing_ follows when the kernel reports the change through
// onKernelProperty, and the same holds for pause.
QCoro::Task<void> WindowsPlayer::play(QString playerId) {
  requireOpen(playerId);
  auto job = kernel_->setProperty("pause", false);
  co_await std::move(job);
}

QCoro::Task<void> WindowsPlayer::pause(QString playerId) {
  requireOpen(playerId);
  auto job = kernel_->setProperty("pause", true);
  co_await std::move(job);
}

QCoro::Task<void> WindowsPlayer::seek(QString playerId, PlayerDuration position) {
  requireOpen(playerId);
  if (position < PlayerDuration(0)) {
    throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("播放位置不能小于 0"));
  }
  // The kernel takes seconds, so 12340000 microseconds is sent as 12.34. The exact flag asks for
  // that position itself, not a nearby keyframe.
  auto job =
      kernel_->command({QStringLiteral("seek"), double(position.count()) / 1e6, QStringLiteral("absolute+exact")});
  co_await std::move(job);
}

// Clamped before it is inverted: 20 gives 80, and 150 gives 0, the top. It takes no player id, so
// it can be set with no file open.
QCoro::Task<void> WindowsPlayer::setSubtitleLift(int percent) {
  // The kernel places subtitles at a share of the height, 100 being the bottom.
  auto job = kernel_->setProperty("sub-pos", qint64(100 - std::clamp(percent, 0, 100)));
  co_await std::move(job);
}

// Returns the volume the kernel holds after the write, so a request for 130 is sent as 100 and
// then read back. If the player goes during the write there is no kernel left to ask, and the
// target is returned instead.
QCoro::Task<double> WindowsPlayer::setVolume(double volume) {
  const double target = std::isnan(volume) ? volume : clampVolume(volume);
  QPointer<WindowsPlayer> alive(this);
  auto job = kernel_->setProperty("volume", target);
  co_await std::move(job);
  if (!alive) {
    co_return target;
  }
  auto reported = getVolume();
  const double kernelVolume = co_await std::move(reported);
  co_return kernelVolume;
}

QCoro::Task<double> WindowsPlayer::getVolume() {
  // Asked of the core rather than taken from the change stream, whose report of a change just made may
  // still be on its way.
  auto read = kernel_->readProperty("volume");
  const QVariant volume = co_await std::move(read);
  co_return clampVolume(volume.toDouble());
}

// Searches the cached track list, so a file just added is found once its track-list change has
// arrived. Both spellings are compared because sub-add is given the URI, while the list may hold
// the plain path.
std::optional<qint64> WindowsPlayer::loadedExternalTrack(const QString &path) const {
  const QString uri = mediaUriFor(path);
  for (const QVariant &item : kernelTracks_) {
    const QVariantMap track = item.toMap();
    const QString file = track.value(QStringLiteral("external-filename")).toString();
    if (track.value(QStringLiteral("type")).toString() == QLatin1String("sub") && isExternal(track) &&
        (file == uri || file == path)) {
      return track.value(QStringLiteral("id")).toLongLong();
    }
  }
  return std::nullopt;
}

QCoro::Task<void> WindowsPlayer::selectSubtitle(QString playerId, QString trackId) {
  requireOpen(playerId);
  QPointer<WindowsPlayer> alive(this);
  if (trackId.startsWith(QLatin1String("ext:"))) {
    const std::optional<int> index = externalTrackIndex(trackId);
    if (!index || *index < 0 || *index >= externalSubtitles_.size()) {
      throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("字幕轨不存在"));
    }
    const NativeExternalSubtitle file = externalSubtitles_[*index];
    // A file the kernel has already loaded is selected again rather than added a second time.
    if (const std::optional<qint64> loaded = loadedExternalTrack(file.path)) {
      auto job = kernel_->setProperty("sid", *loaded);
      co_await std::move(job);
    } else {
      // The select flag makes the kernel switch to the file as it adds it, so no separate write of
      // sid is needed.
      auto job = kernel_->command({QStringLiteral("sub-add"), mediaUriFor(file.path), QStringLiteral("select"),
                                   externalTrackLabel(file), file.language.value_or(QString())});
      co_await std::move(job);
    }
  } else {
    // The id is looked up, not parsed, so an "mk:" number that the current media lacks throws here
    // and does not reach the kernel.
    const auto found = std::find_if(embeddedTracks_.begin(), embeddedTracks_.end(),
                                    [&trackId](const auto &entry) { return entry.first == trackId; });
    if (found == embeddedTracks_.end()) {
      throwPlayerError(AppErrorCode::validationFailed, QStringLiteral("字幕轨尚未由播放内核载入"));
    }
    const qint64 kernelId = found->second.value(QStringLiteral("id")).toLongLong();
    auto job = kernel_->setProperty("sid", kernelId);
    co_await std::move(job);
  }
  if (!alive) {
    co_return;
  }
  // For an external file this is the one place that records the choice, because onSelectedTrack
  // can keep an "ext:" id but cannot work one out.
  selectedSubtitleId_ = trackId;
  publishTracks();
  publishState();
}

QCoro::Task<void> WindowsPlayer::disableSubtitles(QString playerId) {
  requireOpen(playerId);
  QPointer<WindowsPlayer> alive(this);
  auto job = kernel_->setProperty("sid", QStringLiteral("no"));
  co_await std::move(job);
  if (!alive) {
    co_return;
  }
  selectedSubtitleId_.reset();
  publishTracks();
  publishState();
}

QCoro::Task<NativePlayerState> WindowsPlayer::refreshState(QString playerId) {
  requireOpen(playerId);
  syncFromKernel();
  co_return snapshot();
}

QCoro::Task<void> WindowsPlayer::dispose(QString playerId) {
  // An id other than the open one is ignored, so a late dispose from a replaced page cannot stop
  // the new page's file.
  if (!openPlayerId_ || *openPlayerId_ != playerId) {
    co_return;
  }
  QPointer<WindowsPlayer> alive(this);
  try {
    auto stop = kernel_->command({QStringLiteral("stop")});
    // A stop that fails is logged and goes no further, so the fields below are cleared in that
    // case too.
    co_await std::move(stop);
  } catch (...) {
    if (alive) {
      logger_.warning(QStringLiteral("Windows player stop failed while disposing"), {}, std::current_exception());
    }
  }
  if (!alive) {
    co_return;
  }
  openPlayerId_.reset();
  externalSubtitles_.clear();
  embeddedTracks_.clear();
  opened_ = false;
  resetPlayback();
  publishTracks();
  publishState();
}

QCoro::Task<void> WindowsPlayer::flushPlatformMessages(QString) {
  // Kernel events already queued for the UI thread are delivered now, before the page goes.
  QCoreApplication::sendPostedEvents(kernel_.get());
  co_return;
}

}  // namespace ovra
