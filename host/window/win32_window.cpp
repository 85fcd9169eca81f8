#include "host/window/win32_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "host/window/window_geometry.h"

#ifdef _WIN32
// windows.h comes first: the other Windows headers build on it.
#include <windows.h>

#include <dwmapi.h>
#endif

namespace ovra {

namespace window_detail {

int liveWindows = 0;

// The top-level widget: every event goes to the owning Win32Window first.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Win32Window *owner) : owner_(owner) {}
  void detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent *event) override {
    if (owner_ && owner_->messageHandler(event)) return true;
    return QWidget::event(event);
  }

 private:
  Win32Window *owner_;
};

#ifdef _WIN32
// The title bar stays light whatever the system's setting.
void applyLightTitleBar(QWidget *window) {
  const BOOL off = FALSE;
  constexpr DWORD kImmersiveDarkMode = 20;
  DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kImmersiveDarkMode, &off, sizeof off);
}
#else
void applyLightTitleBar(QWidget *) {}
#endif

}  // namespace window_detail

Win32Window::Win32Window() { ++window_detail::liveWindows; }

Win32Window::~Win32Window() {
  destroy();
  delete pendingDelete_.data();
  --window_detail::liveWindows;
}

int Win32Window::liveWindowCount() { return window_detail::liveWindows; }

bool Win32Window::create(const QString &title, Point origin, Size size) {
  destroy();

  QScreen *screen = QGuiApplication::screenAt(QPoint(origin.x, origin.y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return false;
  // Qt measures in device-independent pixels; the device DPI is its logical DPI times the pixel ratio.
  const double ratio = screen->devicePixelRatio();
  const double dpi = screen->logicalDotsPerInch() * ratio;
  const QRect device = scaledWindowRect(QPoint(origin.x, origin.y), QSize(size.width, size.height), dpi);
  const QRect geometry = toDeviceIndependent(device, ratio);

  window_ = new window_detail::WindowWidget(this);
  window_->setWindowTitle(title);
  window_->move(geometry.topLeft());
  window_->resize(geometry.size());
  window_detail::applyLightTitleBar(window_);
  return onCreate();
}

void Win32Window::show() {
  if (window_) window_->showNormal();
}

void Win32Window::destroy() {
  if (!window_) return;
  onDestroy();
  window_detail::WindowWidget *widget = window_.data();
  window_ = nullptr;
  widget->detach();
  widget->hide();
  // Destruction may be requested from inside the widget's own close event; deleting it there would pull
  // the widget out from under Qt, so it goes when the event loop is back (or with this object).
  delete pendingDelete_.data();
  pendingDelete_ = widget;
  widget->deleteLater();
  childContent_ = nullptr;
}

void Win32Window::handleClose() {
  destroy();
  if (quitOnClose_) QCoreApplication::exit(0);
}

void Win32Window::setChildContent(QWidget *content) {
  childContent_ = content;
  if (!window_ || !content) return;
  content->setParent(window_);
  placeChildContent();
  content->show();
  content->setFocus();
}

void Win32Window::placeChildContent() {
  if (window_ && childContent_) childContent_->setGeometry(window_->rect());
}

QRect Win32Window::getClientArea() const { return window_ ? window_->rect() : QRect(); }

QWidget *Win32Window::getHandle() const { return window_.data(); }

bool Win32Window::messageHandler(QEvent *event) {
  switch (event->type()) {
    case QEvent::Close:
      // Closing destroys the window, as the system's default close handling does.
      event->accept();
      handleClose();
      return true;
    case QEvent::Resize:
      placeChildContent();
      return false;
    case QEvent::WindowActivate:
      if (childContent_) childContent_->setFocus();
      return false;
#ifdef _WIN32
    case QEvent::ThemeChange:
      if (window_) window_detail::applyLightTitleBar(window_);
      return false;
#endif
    default:
      return false;
  }
}

}  // namespace ovra
