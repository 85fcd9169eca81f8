#include "app/messages/domain/feedback_providers.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/core/run_guarded.h"
#include "app/data/core_providers.h"

namespace ovra {

namespace {

QCoro::Task<std::vector<FeedbackItem>> mineWith(std::shared_ptr<FeedbackApi> api) {
  std::vector<FeedbackItem> items = co_await api->mine();
  co_return items;
}

QCoro::Task<std::vector<FeedbackItem>> buildMyFeedback(ProviderRef ref) {
  // Read again whenever the signed-in user changes: one account's history never shows under another.
  ref.watch(currentUserProvider);
  std::shared_ptr<FeedbackApi> api = ref.watch(feedbackApiProvider);
  return mineWith(api);
}

QCoro::Task<int> unreadWith(ServiceContainer &container, std::shared_ptr<FeedbackApi> api) {
  // Signed out there is nothing to count. Asking anyway is answered 401, whose refresh attempt announces
  // a session status; that reads the user again, which asks again, without end.
  const std::optional<User> user = co_await readCurrentUserOrNull(container);
  if (!user) co_return 0;
  QCoro::Task<int> request = api->unreadCount();
  const Result<int> count = co_await runGuarded([&request] { return std::move(request); });
  co_return count.isSuccess() ? count.value() : 0;
}

QCoro::Task<int> buildFeedbackUnreadCount(ProviderRef ref) {
  ref.watch(currentUserProvider);
  std::shared_ptr<FeedbackApi> api = ref.watch(feedbackApiProvider);
  return unreadWith(ref.container(), api);
}

}  // namespace

const ValueProvider<std::shared_ptr<FeedbackApi>> feedbackApiProvider{
    "feedbackApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      return std::shared_ptr<FeedbackApi>(new FeedbackApi(*client), [client](FeedbackApi *api) { delete api; });
    }};

const FutureProvider<std::vector<FeedbackItem>> myFeedbackProvider{"myFeedbackProvider", buildMyFeedback};
const FutureProvider<int> feedbackUnreadCountProvider{"feedbackUnreadCountProvider", buildFeedbackUnreadCount};

QCoro::Task<std::optional<User>> readCurrentUserOrNull(ServiceContainer &container) {
  try {
    QCoro::Task<std::optional<User>> pending = container.future(currentUserProvider);
    std::optional<User> user = co_await std::move(pending);
    co_return user;
  } catch (...) {
    // A failed read counts as nobody signed in.
  }
  co_return std::nullopt;
}

}  // namespace ovra
