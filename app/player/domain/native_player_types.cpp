/*
 * Gives the player's value types their log texts, track lookup and JSON form, and builds player
 * failures that carry the player's channel label.
 */
#include "app/player/domain/native_player_types.h"

namespace ovra {

QString toString(NativePlaybackState state) {
  // Indexed by the enum's value, so the order here must match NativePlaybackState: playing is 2
  // and picks the third name.
  static const char *const names[]{"idle", "buffering", "playing", "paused", "ended", "unknown"};
  return QStringLiteral("NativePlaybackState.") + QLatin1String(names[int(state)]);
}

QString toString(NativeSubtitleSource source) {
  return QStringLiteral("NativeSubtitleSource.") +
         (source == NativeSubtitleSource::embedded ? QStringLiteral("embedded") : QStringLiteral("external"));
}

QString NativePlayerState::toString() const {
  // Drops the enum's prefix: "NativePlaybackState.playing" gives "playing".
  const QString name = ovra::toString(playbackState).section(u'.', 1);
  return QStringLiteral("NativePlayerState(%1, %2ms, playing: %3, subtitle: %4)")
      .arg(name)
      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(position).count())
      .arg(playing ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(selectedSubtitleId.value_or(QStringLiteral("null")));
}

QString NativePlayerTrack::toString() const {
  // The texts go into one arg call, so a "%1" inside an id is not taken for a placeholder.
  return QStringLiteral("NativePlayerTrack(%1, %2, %3)")
      .arg(id, ovra::toString(source).section(u'.', 1), language.isEmpty() ? QStringLiteral("und") : language);
}

// The result points into tracks and lasts only until that list changes or goes away. With
// duplicate ids the first wins.
const NativePlayerTrack *NativePlayerTrackSet::find(const QString &id) const {
  for (const NativePlayerTrack &track : tracks) {
    if (track.id == id) {
      return &track;
    }
  }
  return nullptr;
}

QString NativePlayerTrackSet::toString() const {
  return QStringLiteral("NativePlayerTrackSet(%1 tracks, selected: %2)")
      .arg(tracks.size())
      .arg(selectedId.value_or(QStringLiteral("null")));
}

JsonMap NativeExternalSubtitle::toJson() const {
  JsonMap json = JsonMap::object();
  json["path"] = path;
  // Without a language the key is left out, not written as null.
  if (language) {
    json["language"] = *language;
  }
  json["label"] = label;
  return json;
}

AppErrorPtr playerError(AppErrorCode code, const QString &message, bool retryable, std::exception_ptr cause,
                        std::optional<QString> nativeCode) {
  return std::make_shared<NativeError>(code, message, JsonMap{}, std::move(cause), QString(), retryable,
                                       std::move(nativeCode), kPlayerChannel);
}

// Throws the error by value, where playerError returns it in a shared pointer; no native code can
// be passed here.
void throwPlayerError(AppErrorCode code, const QString &message, bool retryable, std::exception_ptr cause) {
  throw NativeError(code, message, JsonMap{}, std::move(cause), QString(), retryable, std::nullopt, kPlayerChannel);
}

}  // namespace ovra
