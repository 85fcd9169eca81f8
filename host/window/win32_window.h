#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

class QEvent;
class QWidget;

namespace ovra {

namespace window_detail {
class WindowWidget;
}

// A DPI-aware top-level window. Keeps the shape of the Windows host's window class over a Qt top-level
// widget: the window's events go to the virtual messageHandler, creation calls onCreate, and destruction
// (closing the window, or destroy()) calls onDestroy.
class Win32Window {
 public:
  struct Point {
    int x = 0;
    int y = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window &) = delete;
  Win32Window &operator=(const Win32Window &) = delete;

  // Origin and size are in logical pixels (96 DPI) and are scaled by the DPI of the screen nearest the
  // origin. The window is created hidden. Returns what onCreate returns; false also when no screen exists.
  bool create(const QString &title, Point origin, Size size);
  void show();
  void destroy();

  // Places `content` over the whole client area and gives it the keyboard focus.
  void setChildContent(QWidget *content);
  // Closing (destroying) the window ends the event loop with exit code 0.
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  QRect getClientArea() const;
  // The top-level widget; null before create() and from destruction on. Any thread may post events
  // (kUiTaskMessage) to it while it exists.
  QWidget *getHandle() const;

  // Live Win32Window objects in this process.
  static int liveWindowCount();

 protected:
  // Returns true when the event was handled and must not get the default handling.
  virtual bool messageHandler(QEvent *event);
  virtual bool onCreate() { return true; }
  virtual void onDestroy() {}

 private:
  friend class window_detail::WindowWidget;

  void handleClose();
  void placeChildContent();

  QPointer<window_detail::WindowWidget> window_;         // the handle; cleared on destruction
  QPointer<window_detail::WindowWidget> pendingDelete_;  // destroyed windows wait for the event loop
  QPointer<QWidget> childContent_;
  bool quitOnClose_ = false;
};

}  // namespace ovra
