/*
 * Builds the view controller, plug-ins and torrent channel host when the window is created, and
 * releases them when it is destroyed. In between, messageHandler turns each UI task event into a
 * drain of the channel host's queue and passes other events to the base window.
 */
#include "host/window/host_window.h"

#include <QEvent>
#include <QWidget>

#include "embedding/app_engine.h"
#include "embedding/view_controller.h"
#include "host/torrent/torrent_channel_host.h"
#include "host/torrent/ui_task_message.h"
#include "host/window/plugin_registrant.h"

namespace ovra {

HostWindow::HostWindow(const EngineProject &project, EngineOptions engineOptions)
    : project_(project), engineOptions_(std::move(engineOptions)) {}

// Called here because the base destructor can no longer reach this class's onDestroy; its own
// destroy() call then finds no window and returns.
HostWindow::~HostWindow() { destroy(); }

bool HostWindow::onCreate() {
  if (!Win32Window::onCreate()) return false;

  const QRect client = getClientArea();
  viewController_ = std::make_unique<ViewController>(client.width(), client.height(), project_);
  if (!viewController_->engine() || !viewController_->view()) {
    viewController_.reset();
    return false;
  }
  AppEngine *engine = viewController_->engine();
  registerPlugins(engine);

  torrentHost_ = TorrentChannelHost::create(engine->messenger(), getHandle(), engineOptions_);
  torrentHost_->registerChannels();
  uiTaskDrainer_ = [this]() {
    if (torrentHost_) torrentHost_->drainUiTasks();
  };

  setChildContent(viewController_->view());
  // Set before the redraw is forced, so the first frame cannot pass without showing the window.
  engine->setNextFrameCallback([this]() { show(); });
  engine->forceRedraw();
  return true;
}

void HostWindow::onDestroy() {
  uiTaskDrainer_ = nullptr;
  // The window handle is still set during onDestroy, so the worker can post to it until this reset
  // has stopped the engine.
  torrentHost_.reset();
  viewController_.reset();
}

bool HostWindow::messageHandler(QEvent *event) {
  if (event->type() == static_cast<QEvent::Type>(kUiTaskMessage)) {
    if (uiTaskDrainer_) {
      uiTaskDrainer_();
      return true;
    }
    return false;  // nothing left to drain: default handling, which ignores it
  }
  if (event->type() == QEvent::ApplicationFontChange && viewController_ && viewController_->engine())
    viewController_->engine()->reloadSystemFonts();
  return Win32Window::messageHandler(event);
}

}  // namespace ovra
