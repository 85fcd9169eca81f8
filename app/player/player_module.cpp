/*
 * Builds the player page for its route and connects it to the app's services. The page receives
 * raw pointers and callbacks in an environment struct, while a separate bundle of shared pointers
 * keeps the services alive until the page is destroyed. Subtitle support comes in through a set of
 * hooks that may be empty, in which case the page opens without it.
 */
#include "app/player/player_module.h"

#include "app/core/analytics/error_reporter.h"
#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/streaming/streaming_providers.h"
#include "app/player/domain/downloads_streaming_port.h"
#include "app/player/domain/player_providers.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_subtitle_binding.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/router/app_router.h"

#include <QPointer>

namespace ovra {

// The hooks are created on the first call, so they can be filled from any start-up code regardless
// of static initialisation order.
PlayerSubtitleHooks &playerSubtitleHooks() {
  static PlayerSubtitleHooks hooks;
  return hooks;
}

const ValueProvider<std::shared_ptr<PlayerSubtitleDetector>> playerSubtitleDetectorProvider{
    "playerSubtitleDetectorProvider", [](ProviderRef &ref) {
      // The hook is looked at when the provider's value is built, so it has to be installed before
      // the first read. Otherwise the value is a null pointer, which the page receives as a null
      // detector.
      const auto &detector = playerSubtitleHooks().detector;
      return detector ? detector(ref) : std::shared_ptr<PlayerSubtitleDetector>();
    }};

namespace {

// Turns an error object into an exception pointer for the reporter by throwing and catching it.
// The null return is reached only if raise() comes back without throwing.
std::exception_ptr asThrown(const AppErrorPtr &error) {
  try {
    error->raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

QWidget *buildPlayerPage(const RouteMatch &match, AppRouter &router, ServiceContainer &container) {
  const PlayerRouteArgs args = PlayerRouteArgs::from(match);
  // The page keeps the services it uses alive for as long as it lives.
  auto player = container.read(playerServiceProvider);
  auto readiness = container.read(streamingReadinessProvider);
  auto downloads = container.read(playerDownloadsPortProvider);
  auto subtitles = container.read(playerSubtitleDetectorProvider);
  auto config = container.read(configServiceProvider);
  auto tracker = container.read(analyticsTrackerProvider);
  TimerSource *timers = container.read(appTimerSourceProvider);

  PlayerPageEnv env;
  // The environment carries plain pointers and owns nothing; the bundle made at the end of this
  // function is what keeps these objects valid.
  env.player = player.get();
  env.readiness = readiness.get();
  env.downloads = downloads.get();
  env.subtitles = subtitles.get();
  env.config = [config] { return config->current(); };
  env.timers = timers;
  env.track = [tracker](const QString &event, const EventPropertyMap &properties) {
    tracker->track(event, properties);
  };
  env.reportError = [](const AppErrorPtr &error, const QString &source) {
    ErrorReporter::report(asThrown(error), QStringLiteral("player_error"), QStringLiteral("playback failed"),
                          QStringLiteral("/player"), source);
  };
  // The page can outlive the router, so going back does nothing once the router is gone.
  QPointer<AppRouter> routerGuard(&router);
  env.pop = [routerGuard] {
    if (routerGuard) {
      routerGuard->pop();
    }
  };
  // The toast is shown over the page while it is there.
  auto toastHost = std::make_shared<QPointer<QWidget>>();
  // The page needs this callback in its constructor, before there is a page to show the toast
  // over. The shared holder is filled right after construction, so a toast raised during
  // construction is dropped, as is one raised after the page has gone.
  env.toast = [toastHost](const QString &message, PlayerToastTone tone) {
    if (!*toastHost) {
      return;
    }
    const AppNoticeKind kind = tone == PlayerToastTone::error     ? AppNoticeKind::error
                               : tone == PlayerToastTone::success ? AppNoticeKind::success
                                                                  : AppNoticeKind::info;
    showAppToast(message, *toastHost, kDefaultToastDuration, std::nullopt, kind);
  };
  auto *page = new PlayerPage(env, args.taskId, args.resourceId, args.resourceFileId);
  *toastHost = page;
  if (const auto &services = playerSubtitleHooks().services) {
    // The subtitle side lives as the page's child.
    new PlayerSubtitleBinding(*page, services(router, container));
  }
  auto kept = std::make_shared<std::tuple<decltype(player), decltype(readiness), decltype(downloads),
                                          decltype(subtitles), decltype(config), decltype(tracker)>>(
      player, readiness, downloads, subtitles, config, tracker);
  // destroyed is emitted from the QObject destructor, after the page's own destructor has run. The
  // services therefore stay valid while the page tears itself down.
  QObject::connect(page, &QObject::destroyed, [kept]() mutable { kept.reset(); });
  return page;
}

}  // namespace

void installPlayer(FeatureHooks &hooks) { hooks.setPage(RouteId::player, &buildPlayerPage); }

}  // namespace ovra
