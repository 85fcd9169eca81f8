#pragma once

#include "app/core/app_error.h"
#include "app/core/container/async_value.h"
#include "app/messages/domain/message_item.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

namespace ovra {

class AppRouter;
class Clock;
class ServiceContainer;

// "/messages/" + the id percent-encoded as one path segment (everything but letters, digits, "-", ".",
// "_" and "~" from its UTF-8 bytes), so an id with "/" or a blank stays one segment.
QString messageDetailLocation(const QString &id);

// A label cut with an ellipsis after `lines` lines (the text stays plain).
QLabel *elidedServiceLabel(const QString &text, const TextStyle &style, int lines, QWidget *parent = nullptr);

// The circular unread dot of 8 in the given colour.
QWidget *makeUnreadDot(const QColor &color);

// How one of the two message lists draws its states.
struct MessageFeedViewSpec {
  QString loadingText;        // no value yet
  EmptyState::Options empty;  // no items and no error
  std::function<QWidget *(const MessageItem &)> itemView;
  int gap = 0;                    // between items
  bool dividers = false;          // thin dividers between items instead of gaps
  std::function<void()> retry;    // invalidates the list's value
  std::function<void()> refresh;  // pull-to-refresh
};

// The list's body for the value's state: loading, the failure, the empty state, the error in place of
// an empty list, or the items under an error banner when the last refresh failed.
QWidget *messageFeedView(const AsyncValue<MessageFeed> &value, const MessageFeedViewSpec &spec);

// The age of a time as the lists show it.
QString messageAge(const QDateTime &time, const Clock &clock);

}  // namespace ovra
