#include "app/shell/boot/boot_screen.h"

#include "app/core/app_error.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/data/core_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/container_scope.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/lifecycle/main_window_lifecycle.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

namespace boot_detail {

// The text a failed start shows: the app error's own message when there is one.
QString errorTextOf(std::exception_ptr error) {
  const auto appError = AppError::from(error);
  return appError->message().isEmpty() ? appError->toString() : appError->message();
}

// The app font has a file per weight, and the first text measured in a weight opens its file. Opened
// while the splash waits anyway, the first screens do not pay for it.
void openTextFaces() {
  for (const int weight : {400, 500, 600, 700, 800}) {
    TextStyle style;
    style.weight = weight;
    QFontMetricsF(style.font()).horizontalAdvance(QStringLiteral("传输 Orvane"));
  }
}

}  // namespace boot_detail

StartupErrorApp::StartupErrorApp(const QString &message, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startup_error_app"));
  setLocale(QLocale(QLocale::Chinese, QLocale::China));
  auto *column = new QVBoxLayout(this);
  column->addStretch(1);
  column->addWidget(new AppIcon(AppIconRef::line("circle-alert"), 48, std::nullopt, this), 0, Qt::AlignHCenter);
  // The application's own font and text colour, as the screen's only texts.
  const TextStyle body = appTheme().text.bodyMedium;
  const auto onSurface = [](const AppTheme &t) { return t.colors.onSurface; };
  QLabel *title = makeWrappedLabel(QStringLiteral("应用初始化失败"), body, onSurface, Qt::AlignCenter, this);
  title->setObjectName(QStringLiteral("startup_error_title"));
  QFont font = title->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  column->addWidget(title);
  QLabel *text = makeWrappedLabel(message, body, onSurface, Qt::AlignCenter, this);
  text->setObjectName(QStringLiteral("startup_error_message"));
  column->addWidget(text);
  column->addStretch(1);
}

SplashPage::SplashPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splash_page"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, appTheme().shell.splash);
  setPalette(palette);
  auto *column = new QVBoxLayout(this);
  auto *brand = new QLabel(this);
  brand->setObjectName(QStringLiteral("splash_brand"));
  brand->setAccessibleName(QStringLiteral("Orvane。稳定高速 · 简单顺手"));
  brand->setFixedSize(210, 210);
  brand->setAlignment(Qt::AlignCenter);
  const QImage image = IconPictureCache::raster(QStringLiteral("assets/images/launch_brand.png"));
  if (!image.isNull()) {
    brand->setPixmap(QPixmap::fromImage(image).scaled(210, 210, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    brand->setText(QStringLiteral("Orvane"));
  }
  column->addWidget(brand, 0, Qt::AlignCenter);
}

RoutedApp::RoutedApp(std::shared_ptr<ServiceContainer> container, TimerSource &timers, QWidget *parent)
    : QWidget(parent), container_(std::move(container)) {
  setObjectName(QStringLiteral("routed_app"));
  setWindowTitle(QStringLiteral("Orvane"));
  setLocale(QLocale(QLocale::Chinese, QLocale::China));
  // Pages below find their container through this, without holding it.
  new ContainerScope(*container_, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  toastHost_ = new ToastHost(timers, this);
  layout->addWidget(toastHost_);
  QWidget *routed = buildViewGuarded([this]() -> QWidget * { return container_->read(appRouterProvider)->view(); });
  toastHost_->setContent(routed);

  // The kit's sign-in and back actions go through the router of this container.
  QPointer<ServiceContainer> scope(container_.get());
  setLoginPageOpener([scope](QWidget *) {
    if (scope) scope->read(appRouterProvider)->pushPage(QStringLiteral("/login"));
  });
  setRoutePopper([scope](QWidget *) {
    if (scope) scope->read(appRouterProvider)->pop();
  });

  try {
    auto &source = *container_->read(appLifecycleSourceProvider);
    const Clock &clock = *container_->read(appClockProvider);
    observer_ = std::make_unique<AppLifecycleObserver>(*container_, source, clock, timers);
    QPointer<ToastHost> host = toastHost_;
    rootListener_ = std::make_unique<RootListener>(*container_, this, source, timers,
                                                   [host]() -> ToastHost * { return host.data(); });
    featureHooks().attachClipboardWatcher(this, *container_);
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("app lifecycle"));
  }
}

RoutedApp::~RoutedApp() {
  // Stop following the lifecycle before the pages go.
  rootListener_.reset();
  observer_.reset();
}

void RoutedApp::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The main window is known once the app is shown inside it; its minimising counts as hidden.
  try {
    attachMainWindow(*container_->read(appLifecycleSourceProvider), window());
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("app lifecycle"));
  }
}

BootScreen::BootScreen(AppConfig config, BootstrapEnvironment environment, Clock &clock, TimerSource &timers,
                       QWidget *parent)
    : QWidget(parent), clock_(clock), timers_(timers) {
  setObjectName(QStringLiteral("boot_screen"));
  layers_ = new QStackedLayout(this);
  layers_->setStackingMode(QStackedLayout::StackAll);
  if (!environment.timers) environment.timers = &timers;
  // The bootstrap starts first: its database work runs while the splash is built, and the splash's
  // minimum time counts from here.
  spawnGuarded(runBootstrap(QPointer<BootScreen>(this), std::move(config), std::move(environment), &clock, &timers));
  splash_ = new SplashPage(this);
  layers_->addWidget(splash_);
  // A bootstrap that ended at once has placed the app already: the splash still covers its first frames.
  splash_->raise();
}

BootScreen::~BootScreen() = default;

bool BootScreen::splashShown() const { return splash_ && !splash_->isHidden(); }

QCoro::Task<void> BootScreen::runBootstrap(QPointer<BootScreen> self, AppConfig config,
                                           BootstrapEnvironment environment, Clock *clock, TimerSource *timers) {
  const AppLogger logger(QStringLiteral("bootstrap"));
  const Instant started = clock->now();
  std::shared_ptr<ServiceContainer> container;
  std::optional<QString> errorText;
  try {
    container = co_await Bootstrap::run(std::move(config), std::move(environment));
  } catch (...) {
    const auto error = std::current_exception();
    logger.log(LogLevel::fatal, QStringLiteral("bootstrap failed"), {}, AppError::from(error)->stackTrace(), error);
    errorText = boot_detail::errorTextOf(error);
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - started);
  if (elapsed < kMinimumSplash) {
    boot_detail::openTextFaces();
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - started);
    if (elapsed < kMinimumSplash) co_await sleepFor(*timers, kMinimumSplash - elapsed);
  }
  // The window may have closed meanwhile: then the result is dropped.
  if (self) self->finish(std::move(container), std::move(errorText));
}

void BootScreen::finish(std::shared_ptr<ServiceContainer> container, std::optional<QString> errorText) {
  if (ready_) return;
  container_ = std::move(container);
  QWidget *content = nullptr;
  if (container_) {
    auto containerRef = container_;
    content = buildViewGuarded([this, containerRef]() -> QWidget * { return new RoutedApp(containerRef, timers_); });
  } else {
    content = new StartupErrorApp(errorText.value_or(QStringLiteral("未知错误")));
  }
  content_ = content;
  layers_->insertWidget(0, content);
  content->show();
  if (splash_) splash_->raise();
  ready_ = true;
  emit readyChanged();
  // The first frames of the app are drawn under the splash, which then goes for good.
  hideSplashAfterFrames(2);
}

void BootScreen::hideSplashAfterFrames(int frames) {
  if (frames <= 0) {
    frameTimer_.reset();
    if (splash_) splash_->hide();
    layers_->setCurrentWidget(content_);
    return;
  }
  update();
  frameTimer_ = timers_.singleShot(std::chrono::milliseconds(16), [self = QPointer<BootScreen>(this), frames] {
    if (self) self->hideSplashAfterFrames(frames - 1);
  });
}

}  // namespace ovra
