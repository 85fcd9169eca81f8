/*
 * Wires the message classes together and builds the values that pages watch. The providers form a
 * chain in which client, api, repository and service each rest on the one before, and each shared
 * pointer's deleter holds on to what its object refers to. Both feeds run the same coroutine: it
 * refreshes from the service, then reads the local table, so what is shown comes from the table
 * even when the refresh failed.
 */
#include "app/messages/domain/message_providers.h"

#include "app/data/app_database.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"

#include <algorithm>

namespace ovra {

namespace {

// The service is held across the awaits, so a container that goes meanwhile frees nothing used here.
QCoro::Task<MessageFeed> loadMessageFeed(std::shared_ptr<MessageService> service, std::optional<int> limit,
                                         std::optional<MessageType> type, bool announcementsOnly) {
  // The refresh must finish before the read below, or the feed would show the table as it was
  // before the new page was stored.
  const Result<MessagePage> refreshed = co_await service->refresh(limit, type);
  std::vector<MessageItem> items = co_await service->cachedMessages(type);
  MessageFeed feed;
  if (announcementsOnly) {
    // The filter runs on rows already read, so the announcements can be fewer than the cached
    // messages returned, or none at all.
    std::copy_if(items.begin(), items.end(), std::back_inserter(feed.items), isSiteWideAnnouncement);
  } else {
    feed.items = std::move(items);
  }
  // The error sits beside the items instead of replacing them, so a page can show old messages
  // together with the failure.
  if (refreshed.isFailure()) feed.error = refreshed.error();
  co_return feed;
}

// This is a plain function: the watch is done before the coroutine starts, and the coroutine
// receives the service itself and not the ref.
QCoro::Task<MessageFeed> buildMessageCentreFeed(ProviderRef ref) {
  std::shared_ptr<MessageService> service = ref.watch(messageServiceProvider);
  return loadMessageFeed(service, std::nullopt, std::nullopt, false);
}

QCoro::Task<MessageFeed> buildAnnouncementsFeed(ProviderRef ref) {
  std::shared_ptr<MessageService> service = ref.watch(messageServiceProvider);
  // 50 limits what the service is asked for; the local read gets only the type.
  return loadMessageFeed(service, 50, MessageType::system, true);
}

QCoro::Task<int> countWith(std::shared_ptr<MessageService> service) {
  const int count = co_await service->messageUnreadCount();
  co_return count;
}

QCoro::Task<int> buildUnreadCount(ProviderRef ref) {
  std::shared_ptr<MessageService> service = ref.watch(messageServiceProvider);
  return countWith(service);
}

}  // namespace

const ValueProvider<std::shared_ptr<MessagesApi>> messagesApiProvider{
    "messagesApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      // MessagesApi keeps a reference to the client, so the deleter captures the client handle and
      // holds it until the api is gone.
      return std::shared_ptr<MessagesApi>(new MessagesApi(*client), [client](MessagesApi *api) { delete api; });
    }};

const ValueProvider<std::shared_ptr<MessageRepository>> messageRepositoryProvider{
    "messageRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(messagesApiProvider);
      auto session = ref.watch(sessionStoreProvider);
      const Clock *clock = ref.watch(appClockProvider);
      auto *repository = new MessageRepository(database->messagesDao(), *api, *session, *clock);
      // The repository copies the api but refers to the dao and the session. Capturing api still
      // matters, because the copy uses the same client, which the original's deleter holds.
      return std::shared_ptr<MessageRepository>(repository,
                                                [database, api, session](MessageRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<MessageService>> messageServiceProvider{
    "messageServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(messageRepositoryProvider);
      return std::shared_ptr<MessageService>(new MessageService(*repository),
                                             [repository](MessageService *s) { delete s; });
    }};

const FutureProvider<MessageFeed> messageCentreFeedProvider{"messageCentreFeedProvider", buildMessageCentreFeed};
const FutureProvider<MessageFeed> announcementsFeedProvider{"announcementsFeedProvider", buildAnnouncementsFeed};
const FutureProvider<int> messageUnreadCountProvider{"messageUnreadCountProvider", buildUnreadCount};

}  // namespace ovra
