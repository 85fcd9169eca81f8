/*
 * Holds the plain values that pass between a player backend and the code above it: playback state,
 * subtitle tracks, external subtitle files and player failures. A backend reports a whole state or
 * track set at a time, and receivers replace their old copy with it. The structs compare by value,
 * so two reports can be checked for a difference directly.
 */
#pragma once

#include "app/core/app_error.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace ovra {

using PlayerDuration = std::chrono::microseconds;

// The channel label of every player failure: it only tells where a failure came from.
inline const QString kPlayerChannel = QStringLiteral("com.tmlq.ovra/player");
// The one player the app opens.
inline const QString kPlayerPageId = QStringLiteral("player-page");

// toString reads its names by position, so a new or moved value needs the same change in its
// table.
enum class NativePlaybackState { idle, buffering, playing, paused, ended, unknown };
QString toString(NativePlaybackState state);  // "NativePlaybackState.playing"

enum class NativeSubtitleSource { embedded, external };
QString toString(NativeSubtitleSource source);

struct NativePlayerState {
  NativePlaybackState playbackState = NativePlaybackState::idle;
  PlayerDuration position{0};
  // No value is distinct from a duration of zero.
  std::optional<PlayerDuration> duration;
  PlayerDuration buffered{0};
  // Kept apart from playbackState: isRunning does not look at it, so whoever fills the struct must
  // keep the two in step.
  bool playing = false;
  int videoWidth = 0;
  int videoHeight = 0;
  std::optional<QString> selectedSubtitleId;

  static NativePlayerState idle() { return {}; }
  // Playing or buffering.
  bool isRunning() const {
    return playbackState == NativePlaybackState::playing || playbackState == NativePlaybackState::buffering;
  }
  QString toString() const;
  // Compares each field, so two states that differ only by a microsecond of position are unequal.
  bool operator==(const NativePlayerState &) const = default;
};

struct NativePlayerTrack {
  QString id;
  QString label;
  QString language;
  QString format;
  NativeSubtitleSource source = NativeSubtitleSource::external;
  bool selected = false;
  bool isBitmap = false;
  bool isForced = false;

  QString toString() const;
  bool operator==(const NativePlayerTrack &) const = default;
};

struct NativePlayerTrackSet {
  QList<NativePlayerTrack> tracks;
  // Held beside the selected flag of each track; nothing here ties the two together.
  std::optional<QString> selectedId;

  static NativePlayerTrackSet empty() { return {}; }
  // Null when no track has the id; otherwise a pointer into tracks, not a copy.
  const NativePlayerTrack *find(const QString &id) const;
  QString toString() const;
  bool operator==(const NativePlayerTrackSet &) const = default;
};

struct NativeExternalSubtitle {
  QString path;
  std::optional<QString> language;
  QString label;

  JsonMap toJson() const;
  bool operator==(const NativeExternalSubtitle &) const = default;
};

// Builds a player failure (channel label set).
AppErrorPtr playerError(AppErrorCode code, const QString &message, bool retryable = false,
                        std::exception_ptr cause = nullptr, std::optional<QString> nativeCode = std::nullopt);
[[noreturn]] void throwPlayerError(AppErrorCode code, const QString &message, bool retryable = false,
                                   std::exception_ptr cause = nullptr);

}  // namespace ovra

// Must stand outside the namespace, because the macro specializes a template of Qt's global scope.
Q_DECLARE_METATYPE(ovra::NativePlayerState)
Q_DECLARE_METATYPE(ovra::NativePlayerTrackSet)
