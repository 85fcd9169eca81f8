#pragma once

#include "app/core/clock.h"
#include "app/core/lifecycle/app_lifecycle_source.h"
#include "app/shell/container/feature_hooks.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace ovra {

class ServiceContainer;
class ToastHost;

// Sits around the routed content: shows the invite-link notices as success toasts and has the clipboard
// scanned for invite codes after the first frame and on every return to the foreground.
class RootListener : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNoticeTries = 6;
  static constexpr std::chrono::milliseconds kNoticeRetry{300};

  // The messenger is the toast host the routed app shows; a notice waits for it to be shown.
  RootListener(ServiceContainer &container, QWidget *root, AppLifecycleSource &source, TimerSource &timers,
               std::function<ToastHost *()> messenger, QObject *parent = nullptr);

  void showInviteNotice(const QString &text);

 private:
  void tryNotice(const QString &text, int attempt);
  void scanClipboard();

  QPointer<ServiceContainer> container_;
  QPointer<QWidget> root_;
  TimerSource &timers_;
  std::function<ToastHost *()> messenger_;
  WatchHandle notices_;
  std::vector<std::unique_ptr<Timer>> retries_;
  std::unique_ptr<Timer> firstFrame_;
};

}  // namespace ovra
