#pragma once

#include "app/core/result.h"
#include "app/player/page/player_downloads_port.h"
#include "app/player/service/native_player_types.h"

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

// One subtitle track found for a file, as the page hands it to the player. The subtitles feature's
// catalog maps onto this; until its detection is wired in, files open with an empty catalog.
struct PlayerCatalogTrack {
  QString id;
  QString path;      // empty: not a file the player can load
  QString language;  // empty: unknown
  QString label;
  bool isBitmap = false;
};

struct PlayerSubtitleCatalog {
  QList<PlayerCatalogTrack> tracks;
  std::optional<QString> autoSelectedId;  // the track to select at play start
};

// A subtitle file handed to the player at an open; its player track id is "ext:" + its position.
struct PageSubtitleFile {
  QString path;
  std::optional<QString> language;
  QString label;
};

// The files of the current open and, for each player track id, the catalog track it came from.
struct PageTrackMap {
  QList<PageSubtitleFile> files;
  QMap<QString, PlayerCatalogTrack> tracksByPlayerId;

  // In catalog order, every track that is not a bitmap and has a path.
  static PageTrackMap build(const PlayerSubtitleCatalog &catalog);
  std::optional<QString> playerIdOf(const QString &catalogTrackId) const;
  QList<NativeExternalSubtitle> externalSubtitles() const;
};

// Finds the subtitle tracks of a session's file (the subtitles feature provides it).
class PlayerSubtitleDetector {
 public:
  virtual ~PlayerSubtitleDetector() = default;
  virtual QCoro::Task<Result<PlayerSubtitleCatalog>> detect(PlayerStreamSession session) = 0;
};

}  // namespace ovra
