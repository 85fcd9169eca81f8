/*
 * Fills the shell's hook table with page factories and callbacks for messages, feedback and app
 * update. No page is built at install time: each factory makes its page when the shell calls it,
 * with the container and router of that call. The helpers above installMessages turn container
 * values into the forms the hooks hand out.
 */
#include "app/messages/messages_module.h"

#include "app/core/app_config.h"
#include "app/messages/domain/feedback_providers.h"
#include "app/messages/domain/message_providers.h"
#include "app/messages/ui/announcements_page.h"
#include "app/messages/ui/feedback_page.h"
#include "app/messages/ui/message_centre_page.h"
#include "app/messages/ui/message_detail_page.h"
#include "app/messages/ui/update_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"

#include <QUrl>

namespace ovra {

namespace messages_hooks_detail {

// The service's takedown page: "/copyright" on its web host, which the build names as a bare host.
QUrl takedownUrl(ServiceContainer &container) {
  // Both an environment that cannot be read and an empty host end in an empty URL, so an address
  // with a scheme and a path but no host is never built.
  QString host;
  try {
    host = container.read(appEnvironmentProvider).webHost;
  } catch (...) {
    return QUrl();
  }
  if (host.isEmpty()) return QUrl();
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  url.setPath(QStringLiteral("/copyright"));
  return url;
}

// Calls back once before it returns, with the count as it stands, and then at each report of the
// provider. A count with no value yet, or one that failed without a value, is passed on as 0. The
// returned handle takes over the subscription, so the caller has to keep it for as long as it
// wants reports.
WatchHandle watchFeedbackUnread(ServiceContainer &container, std::function<void(const int &)> callback) {
  const auto countOf = [](const AsyncValue<int> &value) { return value.hasValue() ? value.value() : 0; };
  ProviderSubscription subscription = container.listen(
      feedbackUnreadCountProvider, [callback, countOf](const AsyncValue<int> &value) { callback(countOf(value)); });
  // Read after listening has begun, so a change between the two steps cannot be missed.
  callback(countOf(container.read(feedbackUnreadCountProvider)));
  return WatchHandle::holding(std::move(subscription));
}

// The shared pointer is taken by value: it lives in the coroutine's frame and keeps the service
// alive while the version is awaited.
QCoro::Task<AppVersionInfo> installedVersionOf(std::shared_ptr<AppUpdateService> service) {
  AppVersionInfo version = co_await service->installedVersion();
  co_return version;
}

}  // namespace messages_hooks_detail

void installMessages(FeatureHooks &hooks) {
  namespace d = messages_hooks_detail;
  hooks.setPage(RouteId::announcements,
                [](const RouteMatch &, AppRouter &router, ServiceContainer &container) -> QWidget * {
                  return new AnnouncementsPage(container, router);
                });
  hooks.setPage(RouteId::messages, [](const RouteMatch &, AppRouter &router, ServiceContainer &container) -> QWidget * {
    return new MessageCentrePage(container, router);
  });
  hooks.setPage(RouteId::messageDetail,
                [](const RouteMatch &match, AppRouter &router, ServiceContainer &container) -> QWidget * {
                  return new MessageDetailPage(match.pathParameter(QStringLiteral("messageId")), container, router);
                });
  hooks.setPage(RouteId::feedback, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    // The takedown address is worked out at each opening of the page, not once at install.
    return new FeedbackPage(container, d::takedownUrl(container));
  });
  hooks.watchFeedbackUnreadCount = d::watchFeedbackUnread;
  hooks.checkUpdateManually = [](ServiceContainer &container) { return checkUpdateManually(container); };
  hooks.installedVersion = [](ServiceContainer &container) {
    return d::installedVersionOf(container.read(appUpdateServiceProvider));
  };
  hooks.promptUpdateIfDue = [](ServiceContainer &container) { return promptUpdateIfDue(container); };
  hooks.setUserScoped(UserScopedSlot::unreadMessageCount, messageUnreadCountProvider);
  hooks.setUserScoped(UserScopedSlot::messageCentreFeed, messageCentreFeedProvider);
  hooks.setUserScoped(UserScopedSlot::announcementFeed, announcementsFeedProvider);
}

}  // namespace ovra
