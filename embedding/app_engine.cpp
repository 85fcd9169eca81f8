#include "embedding/app_engine.h"

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace ovra {

namespace embedding_detail {

// Watches the root view's paints and runs the pending frame callback after the first one.
class FrameWatcher : public QObject {
 public:
  explicit FrameWatcher(QWidget *view) : view_(view) {
    if (view_) view_->installEventFilter(this);
  }

  void setCallback(std::function<void()> callback) { callback_ = std::move(callback); }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == view_ && event->type() == QEvent::Paint && callback_) {
      // Never from inside the paint: the callback may show or resize the window.
      QMetaObject::invokeMethod(
          this, [callback = std::move(callback_)]() { callback(); }, Qt::QueuedConnection);
      callback_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> view_;
  std::function<void()> callback_;
};

}  // namespace embedding_detail

AppEngine::AppEngine(BinaryMessenger *hostMessenger, QWidget *view)
    : messenger_(hostMessenger), view_(view), frameWatcher_(std::make_unique<embedding_detail::FrameWatcher>(view)) {}

AppEngine::~AppEngine() = default;

PluginRegistrar *AppEngine::registrarForPlugin(const std::string &pluginName) {
  for (auto &registrar : registrars_)
    if (registrar->pluginName() == pluginName) return registrar.get();
  registrars_.push_back(std::make_unique<PluginRegistrar>(pluginName, messenger_, view_));
  pluginNames_.push_back(pluginName);
  return registrars_.back().get();
}

void AppEngine::setNextFrameCallback(std::function<void()> callback) {
  frameWatcher_->setCallback(std::move(callback));
}

void AppEngine::forceRedraw() {
  if (!view_) return;
  if (view_->isVisible()) {
    view_->update();
    return;
  }
  QImage frame(view_->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  frame.fill(Qt::transparent);
  view_->render(&frame);
}

void AppEngine::reloadSystemFonts() {
  if (!view_) return;
  // Qt already hands the new fonts to every widget; what is left is to lay out and draw again.
  view_->updateGeometry();
  view_->update();
}

}  // namespace ovra
