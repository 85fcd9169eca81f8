#include "app/shell/lifecycle/root_listener.h"

#include "app/core/container/service_container.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"

#include <QWidget>

namespace ovra {

RootListener::RootListener(ServiceContainer &container, QWidget *root, AppLifecycleSource &source, TimerSource &timers,
                           std::function<ToastHost *()> messenger, QObject *parent)
    : QObject(parent), container_(&container), root_(root), timers_(timers), messenger_(std::move(messenger)) {
  connect(&source, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) scanClipboard();
  });
  try {
    notices_ = featureHooks().watchInviteNotices(container, [this](const QString &text) { showInviteNotice(text); });
  } catch (...) {
    // An invite service that failed to build gives no notices; the listener goes on without them.
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("invite notices"));
  }
  // After the first frame: the next turn of the event loop.
  firstFrame_ = timers_.singleShot(std::chrono::milliseconds(0), [this] { scanClipboard(); });
}

void RootListener::scanClipboard() {
  if (!container_ || !root_) return;
  try {
    featureHooks().scanInviteClipboard(root_, *container_);
  } catch (...) {
    // Scanning is best effort; a failure is never shown.
  }
}

void RootListener::showInviteNotice(const QString &text) { tryNotice(text, 1); }

void RootListener::tryNotice(const QString &text, int attempt) {
  ToastHost *host = messenger_ ? messenger_() : nullptr;
  if (host && host->isVisible()) {
    ToastRequest request;
    request.message = text;
    request.tone = AppNoticeKind::success;
    host->show(std::move(request));
    return;
  }
  if (attempt >= kNoticeTries) return;  // no messenger in time: the notice is dropped
  retries_.erase(std::remove_if(retries_.begin(), retries_.end(), [](const auto &t) { return !t->isActive(); }),
                 retries_.end());
  retries_.push_back(timers_.singleShot(kNoticeRetry, [this, text, attempt] { tryNotice(text, attempt + 1); }));
}

}  // namespace ovra
