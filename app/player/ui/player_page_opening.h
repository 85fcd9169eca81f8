#pragma once

#include "app/core/app_logger.h"
#include "app/player/ui/player_page_part.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ovra {

class PlaybackReadinessWaiter;

// Opening a page's file: the session from downloads, the readiness wait of a live file, subtitle
// detection, the player's open and the automatic subtitle choice.
class PlayerPageOpening : public PlayerPagePart {
 public:
  struct FileIds {
    std::optional<QString> taskId;
    std::optional<QString> resourceId;
    std::optional<QString> resourceFileId;
  };
  PlayerPageOpening(const PlayerPagePart &part, FileIds ids) : PlayerPagePart(part), ids_(std::move(ids)) {}

  QCoro::Task<void> openFile();
  QCoro::Task<bool> waitForReadiness();
  QCoro::Task<void> detectSubtitlesAndPlay();
  QCoro::Task<void> openPlayer(PlayerStreamSession session, SubtitleCatalog catalog);
  QCoro::Task<void> retryOpen();
  void stopReadinessWait();

 private:
  QCoro::Task<void> autoSelectSubtitle(QString playerTrackId);

  FileIds ids_;
  std::shared_ptr<PlaybackReadinessWaiter> readinessWaiter_;
  AppLogger autoSubtitleLog_{QStringLiteral("player.autoSubtitle")};
};

}  // namespace ovra
