#pragma once

#include <functional>
#include <memory>

#include "embedding/engine_project.h"
#include "host/torrent/engine_types.h"
#include "host/window/win32_window.h"

namespace ovra {

class TorrentChannelHost;
class ViewController;

// The main window: hosts the app's root view, registers the plug-ins and owns what serves the torrent
// channels. Shown only once the app's root view drew its first frame.
class HostWindow : public Win32Window {
 public:
  // The engine's options default to the installed program's; the journey tests keep it on loopback.
  explicit HostWindow(const EngineProject &project, EngineOptions engineOptions = EngineOptions::production());
  ~HostWindow() override;

  ViewController *viewController() const { return viewController_.get(); }

  // Runs on the UI thread for every kUiTaskMessage the window receives while it is set. The torrent
  // channel host drains its queue here; tests install their own.
  void setUiTaskDrainer(std::function<void()> drainer) { uiTaskDrainer_ = std::move(drainer); }

 protected:
  bool messageHandler(QEvent *event) override;
  bool onCreate() override;
  void onDestroy() override;

 private:
  EngineProject project_;
  EngineOptions engineOptions_;
  std::unique_ptr<ViewController> viewController_;
  // Created in onCreate after the plug-ins, destroyed first in onDestroy (its shutdown joins the engine
  // worker before the view and the messenger go away).
  std::unique_ptr<TorrentChannelHost> torrentHost_;
  std::function<void()> uiTaskDrainer_;
};

}  // namespace ovra
