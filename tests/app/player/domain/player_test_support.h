#pragma once

#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "support/fake_service/await_task.h"
#include "support/media/test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace ovra::testing {

// Runs the event loop until the condition holds or the limit passes; answers whether it held.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 8000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limitMs) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// A real backend over libmpv without audio device or video window, and the service over it.
struct PlayerFixture : ::testing::Test {
  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();
  std::unique_ptr<WindowsPlayer> backend;
  std::unique_ptr<PlayerService> service;

  void SetUp() override {
    AppLogger::configure(LogLevel::debug, {logs});
    backend = std::make_unique<WindowsPlayer>(MpvKernel::Options{{"ao", "null"}, {"vo", "null"}});
    service = std::make_unique<PlayerService>(*backend);
  }
  void TearDown() override {
    service.reset();
    backend.reset();
    AppLogger::configure(LogLevel::info);
  }

  static QList<NativeExternalSubtitle> twoExternalFiles() {
    return {{testMedia().srt, QStringLiteral("en"), QStringLiteral("SRT file")},
            {testMedia().ass, std::nullopt, QString()}};
  }
  Result<void> openClip(const QString &path, QList<NativeExternalSubtitle> subtitles = {}) {
    return awaitTask(service->open(path, PlayerDuration(0), std::move(subtitles)));
  }
  bool waitForState(NativePlaybackState state, int limitMs = 8000) {
    return waitUntil([&] { return service->currentState().playbackState == state; }, limitMs);
  }
};

}  // namespace ovra::testing
