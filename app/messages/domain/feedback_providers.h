#pragma once

#include "app/account/domain/auth/user.h"
#include "app/core/container/providers.h"
#include "app/messages/domain/feedback_api.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<FeedbackApi>> feedbackApiProvider;
// The user's history as the service lists it; a failed request is the value's error.
extern const FutureProvider<std::vector<FeedbackItem>> myFeedbackProvider;
// Replies the user has not seen; any failure reads as 0.
extern const FutureProvider<int> feedbackUnreadCountProvider;

// The signed-in user, or none when nobody is signed in or the value fails.
QCoro::Task<std::optional<User>> readCurrentUserOrNull(ServiceContainer &container);

}  // namespace ovra
