#pragma once

#include "app/core/clock.h"
#include "app/core/container/async_value.h"
#include "app/core/container/provider_base.h"
#include "app/core/container/provider_element.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include "app/core/signal_wait.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra {

class ServiceContainer;

// Raised by a provider that the start-up must supply and that was read without it; the text is shown
// as is on the start-up error screen, so it is the Chinese message of that provider.
class MissingOverrideError : public std::logic_error {
 public:
  explicit MissingOverrideError(const QString &message) : std::logic_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// Handed to a provider's build: reads other providers (watch registers the dependency, so this provider
// is rebuilt when that one changes) and registers clean-ups that run before the next build.
// It is a small value, so an asynchronous build may keep it across co_await; once the build it belongs
// to is stale, watch no longer links and onDispose runs the callback at once.
class ProviderRef {
 public:
  ProviderRef(provider_detail::Element &owner, std::uint64_t generation)
      : owner_(&owner), generation_(generation), container_(&owner.container()) {}

  template <class P>
  typename P::Observed watch(const P &provider) const;
  template <class P>
  typename P::Observed read(const P &provider) const;
  void onDispose(std::function<void()> cleanup) const {
    if (isCurrent())
      owner_->addCleanup(std::move(cleanup));
    else
      cleanup();
  }
  bool isCurrent() const { return owner_ && owner_->generation() == generation_; }
  ServiceContainer &container() const { return *container_; }

 private:
  QPointer<provider_detail::Element> owner_;
  std::uint64_t generation_;
  ServiceContainer *container_;
};

struct ProviderOverride {
  const provider_detail::ProviderBase *provider;
  std::function<std::unique_ptr<provider_detail::Element>(ServiceContainer &)> makeElement;
};

// Ends a listen() when it goes out of scope (or is reset), so a listener can never outlive its owner.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(provider_detail::Element &element, QMetaObject::Connection connection)
      : element_(&element), connection_(std::move(connection)) {
    element.addListener();
  }
  ProviderSubscription(ProviderSubscription &&other) noexcept { *this = std::move(other); }
  ProviderSubscription &operator=(ProviderSubscription &&other) noexcept {
    if (this != &other) {
      reset();
      element_ = std::exchange(other.element_, nullptr);
      connection_ = std::exchange(other.connection_, {});
    }
    return *this;
  }
  ProviderSubscription(const ProviderSubscription &) = delete;
  ProviderSubscription &operator=(const ProviderSubscription &) = delete;
  ~ProviderSubscription() { reset(); }

  void reset() {
    QObject::disconnect(connection_);
    if (element_) element_->removeListener();
    element_ = nullptr;
  }
  bool active() const { return !element_.isNull(); }

 private:
  QPointer<provider_detail::Element> element_;
  QMetaObject::Connection connection_;
};

// The app's one container of services and app-wide state. Providers are built lazily on first read,
// live as long as the container, and are rebuilt only when invalidated or when a provider they watch
// changes. Only the UI thread touches it.
class ServiceContainer : public QObject {
  Q_OBJECT
 public:
  using RetryPolicy = std::function<std::optional<std::chrono::milliseconds>(int retryCount, std::exception_ptr error)>;
  struct Options {
    std::vector<ProviderOverride> overrides;
    RetryPolicy retryPolicy;        // empty: failures are final at once
    TimerSource *timers = nullptr;  // null: the event loop's own timers
  };

  explicit ServiceContainer(Options options);
  ~ServiceContainer() override;

  template <class P>
  typename P::Observed read(const P &provider) {
    return P::observe(elementFor(provider));
  }

  template <class P, class T>
  void setState(const P &provider, T value) {
    P::replace(elementFor(provider), std::move(value));
  }

  void invalidate(const provider_detail::ProviderBase &provider);
  // Invalidates and forgets the earlier outcome a reloading value would offer (see AsyncValue).
  void reset(const provider_detail::ProviderBase &provider);

  // Calls back with the provider's value after every change, until the subscription ends. A listened
  // provider counts as watched: an invalidation rebuilds it at once.
  template <class P, class F>
  ProviderSubscription listen(const P &provider, F callback) {
    auto &element = elementFor(provider);
    auto connection = QObject::connect(&element, &provider_detail::Element::changed, &element,
                                       [&element, callback = std::move(callback)]() {
                                         try {
                                           callback(P::observe(element));
                                         } catch (...) {
                                           // A value provider that failed has nothing to hand
                                           // out; its readers see the failure themselves.
                                         }
                                       });
    ProviderSubscription subscription(element, std::move(connection));
    element.ensureBuilt();
    return subscription;
  }

  // Awaits the settled value of an asynchronous provider: its data, or its final failure rethrown.
  template <class P>
  auto future(const P &provider) -> QCoro::Task<typename P::ValueType> {
    QPointer<provider_detail::Element> element = &elementFor(provider);
    for (;;) {
      if (!element) throw std::logic_error("service container went away");
      const auto current = P::observe(*element);
      if (current.hasValue() || current.hasError()) co_return current.value();
      co_await nextSignal(element.data(), &provider_detail::Element::changed);
    }
  }

  // Invalidates the provider and awaits its new value.
  template <class P>
  auto refresh(const P &provider) -> QCoro::Task<typename P::ValueType> {
    invalidate(provider);
    co_return co_await future(provider);
  }

  provider_detail::Element &elementFor(const provider_detail::ProviderBase &provider);
  bool isOverridden(const provider_detail::ProviderBase &provider) const;
  std::optional<std::chrono::milliseconds> retryDelay(int retryCount, std::exception_ptr error) const;
  void schedule(std::chrono::milliseconds delay, std::function<void()> callback);

 private:
  std::unordered_map<const provider_detail::ProviderBase *, std::unique_ptr<provider_detail::Element>> elements_;
  std::unordered_map<const provider_detail::ProviderBase *, ProviderOverride> overrides_;
  RetryPolicy retryPolicy_;
  TimerSource *timers_;
  std::vector<std::unique_ptr<Timer>> retryTimers_;
  bool shuttingDown_ = false;
};

template <class P>
typename P::Observed ProviderRef::watch(const P &provider) const {
  auto &dependency = container_->elementFor(provider);
  if (isCurrent()) owner_->linkDependency(&dependency);
  return P::observe(dependency);
}

template <class P>
typename P::Observed ProviderRef::read(const P &provider) const {
  return container_->read(provider);
}

}  // namespace ovra
