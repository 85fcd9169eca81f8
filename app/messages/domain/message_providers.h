#pragma once

#include "app/core/container/providers.h"
#include "app/messages/domain/message_item.h"
#include "app/messages/domain/message_repository.h"
#include "app/messages/domain/message_service.h"
#include "app/messages/domain/messages_api.h"

#include <memory>

namespace ovra {

extern const ValueProvider<std::shared_ptr<MessagesApi>> messagesApiProvider;
extern const ValueProvider<std::shared_ptr<MessageRepository>> messageRepositoryProvider;
extern const ValueProvider<std::shared_ptr<MessageService>> messageServiceProvider;

// Every message of the signed-in user after a refresh of all kinds; a failed refresh rides along as the
// feed's error, only a failed database read fails the value.
extern const FutureProvider<MessageFeed> messageCentreFeedProvider;
// The site-wide announcements after a refresh of 50 system messages.
extern const FutureProvider<MessageFeed> announcementsFeedProvider;
// The service's unread number, else the local count, else 0.
extern const FutureProvider<int> messageUnreadCountProvider;

}  // namespace ovra
