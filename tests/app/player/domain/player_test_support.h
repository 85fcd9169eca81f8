/*
 * Lets a player test open a clip and wait for its effect in straight-line code. The host owns
 * everything; backend and service are plain pointers into it, set in SetUp and usable only until
 * TearDown. Opening blocks until the service has answered, after which a test can wait for a
 * playback state.
 */
#pragma once

#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "support/fake_service/await_task.h"
#include "support/media/test_media.h"
#include "support/player/player_test_host.h"
#include "support/qt_print.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace ovra::testing {

// A real backend over libmpv without audio device or video window, and the service over it.
struct PlayerFixture : ::testing::Test {
  std::unique_ptr<PlayerTestHost> host;
  std::shared_ptr<CapturingLogSink> logs;
  WindowsPlayer *backend = nullptr;
  PlayerService *service = nullptr;

  void SetUp() override {
    host = std::make_unique<PlayerTestHost>();
    logs = host->logs;
    backend = &host->libmpv();
    service = host->player.get();
  }
  void TearDown() override {
    // Cleared before the host goes, so neither pointer is left dangling.
    service = nullptr;
    backend = nullptr;
    host.reset();
  }

  // One file carries a language and a label, the other neither, so both forms get exercised.
  static QList<NativeExternalSubtitle> twoExternalFiles() {
    return {{testMedia().srt, QStringLiteral("en"), QStringLiteral("SRT file")},
            {testMedia().ass, std::nullopt, QString()}};
  }
  Result<void> openClip(const QString &path, QList<NativeExternalSubtitle> subtitles = {}) {
    return awaitTask(service->open(path, PlayerDuration(0), std::move(subtitles)));
  }
  // Looks at the current state, not at a history, so a state that has come and gone can be missed.
  // False means the limit passed.
  bool waitForState(NativePlaybackState state, int limitMs = 8000) {
    return waitUntil([&] { return service->currentState().playbackState == state; }, limitMs);
  }
};

}  // namespace ovra::testing
