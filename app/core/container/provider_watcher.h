#pragma once

#include "app/core/container/service_container.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <unordered_map>

namespace ovra {

// How a page watches providers: make one watcher as a child of the page, read values through it, and
// get one rebuild callback whenever any watched provider changes. The watcher is destroyed with the
// page, which ends all its subscriptions, so a closed page is never called back.
class ProviderWatcher : public QObject {
  Q_OBJECT
 public:
  ProviderWatcher(ServiceContainer &container, QObject *page, std::function<void()> onChange)
      : QObject(page), container_(&container), onChange_(std::move(onChange)) {}

  template <class P>
  typename P::Observed watch(const P &provider) {
    if (!container_) throw std::logic_error("service container went away");
    if (subscriptions_.find(&provider) == subscriptions_.end()) {
      QPointer<ProviderWatcher> self(this);
      subscriptions_.emplace(&provider, container_->listen(provider, [self](const auto &) {
        if (self && self->onChange_) self->onChange_();
      }));
    }
    return container_->read(provider);
  }

  // Stops watching one provider (for a page that no longer shows its value).
  void unwatch(const provider_detail::ProviderBase &provider) { subscriptions_.erase(&provider); }
  ServiceContainer &container() const { return *container_; }

 private:
  QPointer<ServiceContainer> container_;
  std::function<void()> onChange_;
  std::unordered_map<const provider_detail::ProviderBase *, ProviderSubscription> subscriptions_;
};

}  // namespace ovra
