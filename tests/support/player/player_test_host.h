#pragma once
// The player under test, one way for every player suite: a backend — real libmpv with no audio device
// and no video window, or the scripted backend whose answers the test sets — and the player service over
// it, with every log record captured while the host lives.
//
//   PlayerTestHost host;                                   // libmpv
//   PlayerTestHost scripted{PlayerTestHost::scriptedBackend};   // ScriptedPlayer
//   host.player->open(...);  host.libmpv().kernel();  scripted.scripted().calls;

#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "support/player/scripted_player.h"

#include <memory>

namespace ovra::testing {

class PlayerTestHost {
 public:
  enum BackendKind { libmpvBackend, scriptedBackend };

  // Real libmpv without sound or a window of its own.
  static std::unique_ptr<WindowsPlayer> silentLibmpv() {
    return std::make_unique<WindowsPlayer>(MpvKernel::Options{{"ao", "null"}, {"vo", "null"}});
  }

  explicit PlayerTestHost(BackendKind kind = libmpvBackend)
      : PlayerTestHost(kind == scriptedBackend ? std::unique_ptr<NativePlayer>(std::make_unique<ScriptedPlayer>())
                                               : std::unique_ptr<NativePlayer>(silentLibmpv())) {}
  explicit PlayerTestHost(std::unique_ptr<NativePlayer> chosen) : backend(std::move(chosen)) {
    AppLogger::configure(LogLevel::debug, {logs});
    player = std::make_unique<PlayerService>(*backend);
  }
  // The service lets go of its player before the backend goes.
  ~PlayerTestHost() {
    player.reset();
    backend.reset();
    AppLogger::configure(LogLevel::info);
  }
  PlayerTestHost(const PlayerTestHost &) = delete;
  PlayerTestHost &operator=(const PlayerTestHost &) = delete;

  WindowsPlayer &libmpv() { return static_cast<WindowsPlayer &>(*backend); }
  ScriptedPlayer &scripted() { return static_cast<ScriptedPlayer &>(*backend); }

  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();
  std::unique_ptr<NativePlayer> backend;
  std::unique_ptr<PlayerService> player;
};

}  // namespace ovra::testing
