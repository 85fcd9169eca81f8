#pragma once

#include "app/core/app_config.h"
#include "app/core/clock.h"
#include "app/shell/boot/bootstrap.h"
#include "app/shell/lifecycle/app_lifecycle_observer.h"
#include "app/shell/lifecycle/root_listener.h"
#include "app/shell/notice/app_toast.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <memory>

namespace ovra {

// The minimal screen shown when the app cannot start: an icon, "应用初始化失败" and the reason. It has
// no retry; the user closes the window.
class StartupErrorApp : public QWidget {
  Q_OBJECT
 public:
  explicit StartupErrorApp(const QString &message, QWidget *parent = nullptr);
};

// The brand splash that covers the window while the app starts.
class SplashPage : public QWidget {
  Q_OBJECT
 public:
  explicit SplashPage(QWidget *parent = nullptr);
};

// What the user sees for the rest of the session: the router's pages below the app-wide toast layer.
class RoutedApp : public QWidget {
  Q_OBJECT
 public:
  RoutedApp(std::shared_ptr<ServiceContainer> container, TimerSource &timers, QWidget *parent = nullptr);
  ~RoutedApp() override;
  ServiceContainer &container() const { return *container_; }
  ToastHost *toastHost() const { return toastHost_; }
  AppLifecycleObserver *lifecycleObserver() const { return observer_.get(); }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  std::shared_ptr<ServiceContainer> container_;
  QPointer<ToastHost> toastHost_;
  std::unique_ptr<AppLifecycleObserver> observer_;
  std::unique_ptr<RootListener> rootListener_;
};

// The root view: runs the bootstrap once behind the splash and shows the app no sooner than 700 ms
// after it started, or the start-up error screen when the bootstrap failed.
class BootScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kMinimumSplash{700};

  BootScreen(AppConfig config, BootstrapEnvironment environment, Clock &clock, TimerSource &timers,
             QWidget *parent = nullptr);
  ~BootScreen() override;

  bool isReady() const { return ready_; }
  bool splashShown() const;
  QWidget *content() const { return content_; }
  std::shared_ptr<ServiceContainer> container() const { return container_; }

 signals:
  void readyChanged();

 private:
  static QCoro::Task<void> runBootstrap(QPointer<BootScreen> self, AppConfig config, BootstrapEnvironment environment,
                                        Clock *clock, TimerSource *timers);
  void finish(std::shared_ptr<ServiceContainer> container, std::optional<QString> errorText);
  void hideSplashAfterFrames(int frames);

  Clock &clock_;
  TimerSource &timers_;
  QStackedLayout *layers_ = nullptr;
  QPointer<QWidget> splash_;
  QPointer<QWidget> content_;
  std::shared_ptr<ServiceContainer> container_;
  std::unique_ptr<Timer> frameTimer_;
  bool ready_ = false;
};

}  // namespace ovra
