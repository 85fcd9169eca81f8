#pragma once

#include <QString>

#include <optional>

namespace ovra {

enum class PlaybackReadinessStatus { waiting, ready, failed };

// One answer of the readiness check: whether a partly downloaded file can be handed to the player.
struct PlaybackReadinessResult {
  PlaybackReadinessStatus status = PlaybackReadinessStatus::waiting;
  std::optional<QString> message;
  bool timedOut = false;
  bool cancelled = false;

  static PlaybackReadinessResult ready() { return {PlaybackReadinessStatus::ready, std::nullopt, false, false}; }
  static PlaybackReadinessResult waiting(QString message) {
    return {PlaybackReadinessStatus::waiting, std::move(message), false, false};
  }
  static PlaybackReadinessResult failed(QString message) {
    return {PlaybackReadinessStatus::failed, std::move(message), false, false};
  }

  QString toString() const;
  bool operator==(const PlaybackReadinessResult &) const = default;
};

QString statusName(PlaybackReadinessStatus status);

}  // namespace ovra
