#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "embedding/embedding_export.h"
#include "embedding/plugin_registrar.h"

class QWidget;

namespace ovra {

class BinaryMessenger;

namespace embedding_detail {
class FrameWatcher;
}

// The running app as the host sees it: the host's side of the messenger, the plug-in registrars and the
// frame callback of the root view. Owned by the ViewController.
class OVRA_EMBEDDING_API AppEngine {
 public:
  AppEngine(BinaryMessenger *hostMessenger, QWidget *view);
  ~AppEngine();
  AppEngine(const AppEngine &) = delete;
  AppEngine &operator=(const AppEngine &) = delete;

  BinaryMessenger *messenger() const { return messenger_; }

  // One registrar per plug-in name, created on first request; the names are kept in request order.
  PluginRegistrar *registrarForPlugin(const std::string &pluginName);
  const std::vector<std::string> &registeredPluginNames() const { return pluginNames_; }

  // Calls `callback` once, through the event loop, after the root view produced its next frame (its
  // next paint). A later call replaces a callback that has not run yet.
  void setNextFrameCallback(std::function<void()> callback);

  // Asks for a frame now. A view inside a hidden window gets no paint from the window system, so its
  // first frame is rendered off screen; that is what lets a window stay hidden until the app drew once.
  void forceRedraw();

  // The system fonts changed: lay the view out and draw it again.
  void reloadSystemFonts();

 private:
  BinaryMessenger *messenger_;
  QWidget *view_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<std::string> pluginNames_;
  std::unique_ptr<embedding_detail::FrameWatcher> frameWatcher_;
};

}  // namespace ovra
