#pragma once

// Views follow the container's values for as long as they exist: the subscription is kept by a child of
// the view, so it ends with the view and no late value reaches a view that has gone.

#include "app/core/container/service_container.h"
#include "app/shell/container/feature_hooks.h"

#include <QObject>

#include <utility>

namespace ovra {

class SubscriptionKeeper : public QObject {
 public:
  SubscriptionKeeper(QObject *owner, ProviderSubscription subscription)
      : QObject(owner), subscription_(std::move(subscription)) {}

 private:
  ProviderSubscription subscription_;
};

// The same for a watch another feature hands out: the handle ends with the owner.
class WatchKeeper : public QObject {
 public:
  WatchKeeper(QObject *owner, WatchHandle handle) : QObject(owner), handle_(std::move(handle)) {}

 private:
  WatchHandle handle_;
};

inline void keepWatching(QObject *owner, WatchHandle handle) { new WatchKeeper(owner, std::move(handle)); }

// Calls back with the provider's current value at once, then after every change, while owner lives.
template <class P, class F>
void followProvider(QObject *owner, ServiceContainer &container, const P &provider, F callback) {
  new SubscriptionKeeper(owner, container.listen(provider, callback));
  try {
    callback(container.read(provider));
  } catch (...) {
    // A value provider that failed has nothing to show yet; its next change calls back.
  }
}

}  // namespace ovra
