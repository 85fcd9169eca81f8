#pragma once

// Views follow the container's values for as long as they exist: the subscription is kept by a child of
// the view, so it ends with the view and no late value reaches a view that has gone.

#include "app/shell/container/service_container.h"

#include <QObject>

#include <utility>

namespace ovra {

class SubscriptionKeeper : public QObject {
public:
  SubscriptionKeeper(QObject *owner, ProviderSubscription subscription)
      : QObject(owner), subscription_(std::move(subscription))
  {
  }

private:
  ProviderSubscription subscription_;
};

// Calls back with the provider's current value at once, then after every change, while owner lives.
template <class P, class F>
void followProvider(QObject *owner, ServiceContainer &container, const P &provider, F callback)
{
  new SubscriptionKeeper(owner, container.listen(provider, callback));
  try {
    callback(container.read(provider));
  } catch (...) {
    // A value provider that failed has nothing to show yet; its next change calls back.
  }
}

}  // namespace ovra
