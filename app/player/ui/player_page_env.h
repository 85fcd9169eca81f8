#pragma once

#include "app/core/analytics/event_properties.h"
#include "app/core/app_error.h"
#include "app/core/clock.h"
#include "app/core/config/remote_config.h"
#include "app/player/domain/player_downloads_port.h"
#include "app/player/domain/player_subtitle_detector.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

class PlayerService;
class StreamingReadiness;

enum class PlayerMenuAction { reload, rescan, info };
QString toString(PlayerMenuAction action);  // "_PlayerMenuAction.reload"

enum class PlayerToastTone { info, success, error };

// What the player page takes from the app: its services, the configuration, time, and the shell's
// toast, reporting, analytics and navigation. The route builder fills it from the service container;
// tests fill it with real services over generated media.
struct PlayerPageEnv {
  PlayerService *player = nullptr;
  StreamingReadiness *readiness = nullptr;
  PlayerDownloadsPort *downloads = nullptr;
  PlayerSubtitleDetector *subtitles = nullptr;  // none: files open with an empty catalog
  std::function<RemoteConfig()> config = [] { return RemoteConfig::bundled(); };
  TimerSource *timers = &TimerSource::system();

  std::function<void(const QString &event, const EventPropertyMap &properties)> track;
  std::function<void(const AppErrorPtr &error, const QString &source)> reportError;
  std::function<void(const QString &message, PlayerToastTone tone)> toast;
  // Leaves the page (the route pops it).
  std::function<void()> pop;
  // A short haptic impact; desktops have none.
  std::function<void()> haptic;
};

}  // namespace ovra
