/*
 * Builds the surroundings of a player page and records what the page does to them. A test makes a
 * PageWorld, adds tasks, creates the page from env() and then compares the page's state and its
 * centre message with the recorded events, errors, toasts and pops. The environment points back
 * into the world, so the world must outlive every page made from it.
 */
#pragma once

#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/player_controls.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_views.h"
#include "app/shell/router/app_router.h"
#include "support/fake_service/await_task.h"
#include "support/media/test_media.h"
#include "support/player/fake_downloads_port.h"
#include "support/player/player_test_host.h"
#include "support/player/scripted_player.h"
#include "support/qt_print.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace ovra::testing {

// Everything a player page needs, real where it can be: libmpv on generated clips (or a scripted
// backend), the readiness check on real files, the in-memory downloads port holding the test's tasks,
// and records of what the page reported, tracked and toasted.
struct PageWorld : PlayerTestHost {
  int configReads = 0;
  nlohmann::json config = nlohmann::json::object();
  // The callback reads config on every call, so a test can change the settings after the world is
  // built. It captures this, which ties the checker to this one object.
  StreamingReadiness readiness{[this] {
                                 ++configReads;
                                 return RemoteConfig::fromResponse(config);
                               },
                               Clock::system(), TimerSource::system()};
  FakeDownloadsPort downloads;
  std::vector<std::pair<QString, EventPropertyMap>> tracked;
  std::vector<std::pair<QString, QString>> reported;  // source, message
  QStringList toasts;
  int pops = 0;

  explicit PageWorld(bool realPlayer = true) : PlayerTestHost(realPlayer ? libmpvBackend : scriptedBackend) {}

  // Passing a fake clock puts the page's own waits under the test's control; the readiness check
  // above stays on system time.
  PlayerPageEnv env(TimerSource *timers = &TimerSource::system()) {
    PlayerPageEnv e;
    e.player = player.get();
    e.readiness = &readiness;
    e.downloads = &downloads;
    e.config = [this] { return RemoteConfig::fromResponse(config); };
    e.timers = timers;
    e.track = [this](const QString &event, const EventPropertyMap &properties) {
      tracked.emplace_back(event, properties);
    };
    e.reportError = [this](const AppErrorPtr &error, const QString &source) {
      reported.emplace_back(source, error->message());
    };
    e.toast = [this](const QString &message, PlayerToastTone) { toasts << message; };
    e.pop = [this] { ++pops; };
    return e;
  }

  // A completed task gets progress 1.0, any other 0.3. The size is taken from disk at this moment,
  // so a file has to be written before its task is added; a path with no file gives 0.
  void addTask(const QString &id, PlayerTaskStatus status, const QString &path, bool isVideo = true) {
    PlayerTaskEntry entry{id, status, status == PlayerTaskStatus::completed ? 1.0 : 0.3, 1048576, 2097152, 524288};
    FakeDownloadsPort::TaskFile file{"res-1", "res-1_0", QFileInfo(path).fileName(), path, QFileInfo(path).size(),
                                     isVideo};
    downloads.putTask(entry, file);
  }
  // Returns the first event of that name, or null. The pointer goes into the vector, so do not
  // keep it while the page may track more.
  const EventPropertyMap *trackedEvent(const QString &name) const {
    for (const auto &[event, properties] : tracked) {
      if (event == name) return &properties;
    }
    return nullptr;
  }
};

// The message panel the page shows now, if any (replaced panels may linger until deleted).
inline PlayerMessagePanel *visiblePanel(QWidget *page) {
  for (auto *panel : page->findChildren<PlayerMessagePanel *>()) {
    // Visibility is asked relative to the page, so this works although the page itself may never
    // be shown.
    if (panel->isVisibleTo(page)) {
      return panel;
    }
  }
  return nullptr;
}
inline QString centreMessage(QWidget *page) {
  PlayerMessagePanel *panel = visiblePanel(page);
  return panel ? panel->text() : QString();
}

}  // namespace ovra::testing
