#pragma once

#include "app/core/config/remote_config.h"
#include "app/core/json_qt.h"
#include "app/player/domain/player_track_map.h"
#include "app/shell/notice/app_toast.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

class PlayerService;
class SubtitleService;
class SubtitleFilePicker;

// The file the page plays, as the subtitle operations read it.
struct PlayerSubtitleSession {
  QString taskId;
  QString localPath;  // the video path
  QString fileName;
  QString resourceId;
  QString resourceFileId;
  bool vaulted = false;
  bool complete = false;  // completely on disk when the page opened it
};

// The device's network as the AI runs' Wi-Fi rule reads it.
struct SubtitleDeviceState {
  bool supported = false;
  bool connected = false;
  bool metered = false;
};

// A yes/no dialog of the subtitle panel.
struct SubtitleConfirm {
  QString title;
  QString text;
  QString cancelLabel = QStringLiteral("取消");
  QString confirmLabel;
  bool destructive = false;  // the confirm button is filled in the error colour
};

// What the subtitle operations need of the player page and its neighbours. The page implements it; every
// call happens on the UI loop.
class PlayerSubtitleHost {
 public:
  virtual ~PlayerSubtitleHost() = default;

  // The page.
  virtual bool isMounted() const = 0;
  virtual std::optional<PlayerSubtitleSession> session() const = 0;
  virtual SubtitleCatalog catalog() const = 0;
  virtual PlayerTrackMap playerTracks() const = 0;
  virtual PlayerService *playerService() const = 0;
  virtual bool subtitlePanelOpen() const = 0;
  // Opens the player again with the session and this catalog and selects its auto-selected track.
  virtual QCoro::Task<> openPlayer(PlayerSubtitleSession session, SubtitleCatalog catalog) = 0;
  virtual void rebuild() = 0;
  virtual void showToast(const QString &text, AppNoticeKind tone) = 0;
  virtual QCoro::Task<bool> confirm(SubtitleConfirm request) = 0;
  // The bottom sheet "选择字幕的原语言"; none when dismissed.
  virtual QCoro::Task<std::optional<QString>> chooseSourceLanguage() = 0;
  // The subtitle settings sheet; answers whether its rescan row was tapped.
  virtual QCoro::Task<bool> showSubtitleSourceSheet() = 0;
  // Pushes "/login" over the page and completes when it is closed.
  virtual QCoro::Task<> pushLogin() = 0;

  // Services.
  virtual SubtitleService &subtitleService() = 0;
  virtual SubtitleFilePicker &subtitleFilePicker() = 0;
  // The storage root's "subtitles" folder; raises a StorageError before storage is ready.
  virtual QString subtitlesDir() const = 0;
  virtual RemoteConfig remoteConfig() const = 0;
  virtual void trackAnalytics(const QString &event, const JsonMap &properties) = 0;

  // Neighbours.
  virtual std::optional<QString> currentUserId() const = 0;
  virtual QCoro::Task<bool> readIsVipMember() = 0;
  // Readers over the app-wide device-state and settings services: the network gate a run keeps may be
  // called after the page has gone, so they must not reach into the page.
  virtual std::function<SubtitleDeviceState()> deviceStateReader() const = 0;
  // The local setting "subtitle.mt.wifiOnly.v2", else the remote default.
  virtual std::function<bool()> wifiOnlyReader() const = 0;
  // The complete flag of the newest streaming session of a task, when the session feed holds one.
  virtual std::optional<bool> streamingSessionComplete(const QString &taskId) const = 0;
};

}  // namespace ovra
