#pragma once

#include "app/core/container/service_container.h"
#include "app/core/spawn_guarded.h"

#include <QCoroTask>

namespace ovra {

namespace provider_detail {

template <class T>
class ValueElement : public Element {
 public:
  using Build = std::function<T(ProviderRef &)>;
  ValueElement(ServiceContainer &container, const ProviderBase &provider, Build build)
      : Element(container, provider, false), build_(std::move(build)) {}
  ValueElement(ServiceContainer &container, const ProviderBase &provider, T fixedValue)
      : Element(container, provider, true), value_(std::move(fixedValue)) {}

  const T &get() {
    ensureBuilt();
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 protected:
  void build() override {
    if (!build_) return;  // a fixed value from a start-up override
    ProviderRef ref(*this, generation());
    try {
      value_.emplace(build_(ref));
      error_ = nullptr;
    } catch (...) {
      value_.reset();
      error_ = std::current_exception();
    }
  }
  void dropValue() override {
    value_.reset();
    error_ = nullptr;
  }

 private:
  Build build_;
  std::optional<T> value_;
  std::exception_ptr error_;
};

template <class T>
class StateElement : public Element {
 public:
  using Build = std::function<T(ProviderRef &)>;
  StateElement(ServiceContainer &container, const ProviderBase &provider, Build build)
      : Element(container, provider, false), build_(std::move(build)) {}

  const T &get() {
    ensureBuilt();
    return *value_;
  }
  void set(T value) {
    ensureBuilt();
    value_.emplace(std::move(value));
    notifyChanged();
  }

 protected:
  void build() override {
    ProviderRef ref(*this, generation());
    value_.emplace(build_(ref));
  }
  void dropValue() override { value_.reset(); }

 private:
  Build build_;
  std::optional<T> value_;
};

// Shared by future and stream providers: the loading/data/error value and the retry of failed builds.
template <class T>
class AsyncElement : public Element {
 public:
  using Element::Element;
  const AsyncValue<T> &get() {
    ensureBuilt();
    return value_;
  }

  // Called with the build's generation, so results of a superseded build are dropped.
  void complete(std::uint64_t generation, T value) {
    if (generation != this->generation()) return;
    value_ = AsyncValue<T>::data(std::move(value));
    retryCount_ = 0;
    // A build that settles before it returns is simply built with that value; whoever triggered the
    // build announces the change.
    if (!isBuilding()) notifyChanged();
  }
  void fail(std::uint64_t generation, std::exception_ptr error) {
    if (generation != this->generation()) return;
    if (const auto delay = container_.retryDelay(retryCount_, error)) {
      ++retryCount_;
      QPointer<AsyncElement> self(this);
      container_.schedule(*delay, [self, generation]() {
        if (self && self->generation() == generation) self->retryBuild();
      });
      return;  // still loading until the retry settles
    }
    value_ = AsyncValue<T>::failure(std::move(error));
    if (!isBuilding()) notifyChanged();
  }

 protected:
  void retryBuild() {
    restartBuild();
    if (!value_.isLoading()) notifyChanged();
  }
  void dropValue() override {
    value_ = AsyncValue<T>::reloading(value_);
    retryCount_ = 0;
  }
  void forgetPrevious() override { value_ = AsyncValue<T>::loading(); }
  void resetToLoading() { value_ = AsyncValue<T>::reloading(value_); }

 private:
  AsyncValue<T> value_;
  int retryCount_ = 0;
};

template <class T>
class FutureElement : public AsyncElement<T> {
 public:
  using Build = std::function<QCoro::Task<T>(ProviderRef)>;
  FutureElement(ServiceContainer &container, const ProviderBase &provider, Build build)
      : AsyncElement<T>(container, provider, false), build_(std::move(build)) {}

 protected:
  void build() override {
    this->resetToLoading();
    const auto generation = this->generation();
    QCoro::Task<T> task;
    try {
      task = build_(ProviderRef(*this, generation));
    } catch (...) {
      this->fail(generation, std::current_exception());
      return;
    }
    spawnGuarded(settle(QPointer<FutureElement>(this), std::move(task), generation));
  }

 private:
  // Detached on purpose: it catches everything and only touches the element while it still exists. A
  // build may still be waiting when the container goes (a time limit not yet reached, a reply on its
  // way), so it is listed with the other detached work.
  static QCoro::Task<void> settle(QPointer<FutureElement> self, QCoro::Task<T> task, std::uint64_t generation) {
    std::optional<T> result;
    std::exception_ptr error;
    try {
      result.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (error)
      self->fail(generation, error);
    else
      self->complete(generation, std::move(*result));
  }

  Build build_;
};

}  // namespace provider_detail

// Given to a stream provider's build: each add() replaces the provider's value. It belongs to one build;
// after a rebuild its values are ignored.
template <class T>
class StreamSink {
 public:
  StreamSink(provider_detail::AsyncElement<T> &element, std::uint64_t generation)
      : element_(&element), generation_(generation) {}
  void add(T value) const {
    if (element_) element_->complete(generation_, std::move(value));
  }
  void addError(std::exception_ptr error) const {
    if (element_) element_->fail(generation_, std::move(error));
  }

 private:
  QPointer<provider_detail::AsyncElement<T>> element_;
  std::uint64_t generation_;
};

namespace provider_detail {

template <class T>
class StreamElement : public AsyncElement<T> {
 public:
  using Build = std::function<void(ProviderRef &, StreamSink<T>)>;
  StreamElement(ServiceContainer &container, const ProviderBase &provider, Build build)
      : AsyncElement<T>(container, provider, false), build_(std::move(build)) {}

 protected:
  void build() override {
    this->resetToLoading();
    const auto generation = this->generation();
    ProviderRef ref(*this, generation);
    try {
      build_(ref, StreamSink<T>(*this, generation));
    } catch (...) {
      this->fail(generation, std::current_exception());
    }
  }

 private:
  Build build_;
};

}  // namespace provider_detail

// A service, repository or any value built synchronously once and kept.
template <class T>
class ValueProvider : public provider_detail::ProviderBase {
 public:
  using Observed = T;
  using Build = std::function<T(ProviderRef &)>;

  ValueProvider(const char *debugName, Build build) : ProviderBase(debugName), build_(std::move(build)) {}

  // A provider whose value only the start-up can supply: reading it without the override raises the
  // given message.
  static ValueProvider mustOverride(const char *debugName, const char *message) {
    return ValueProvider(debugName,
                         [message](ProviderRef &) -> T { throw MissingOverrideError(QString::fromUtf8(message)); });
  }
  ValueProvider(ValueProvider &&other) noexcept : ProviderBase(other.debugName()), build_(std::move(other.build_)) {}

  ProviderOverride overrideWith(T value) const {
    return {this, [this, value = std::move(value)](ServiceContainer &container) {
              return std::make_unique<provider_detail::ValueElement<T>>(container, *this, value);
            }};
  }

  std::unique_ptr<provider_detail::Element> createElement(ServiceContainer &container) const override {
    return std::make_unique<provider_detail::ValueElement<T>>(container, *this, build_);
  }
  static T observe(provider_detail::Element &element) {
    return static_cast<provider_detail::ValueElement<T> &>(element).get();
  }

 private:
  Build build_;
};

// A small mutable value (a flag, a list); writers replace it whole.
template <class T>
class StateProvider : public provider_detail::ProviderBase {
 public:
  using Observed = T;
  using Build = std::function<T(ProviderRef &)>;

  StateProvider(const char *debugName, Build initial) : ProviderBase(debugName), build_(std::move(initial)) {}

  std::unique_ptr<provider_detail::Element> createElement(ServiceContainer &container) const override {
    return std::make_unique<provider_detail::StateElement<T>>(container, *this, build_);
  }
  static T observe(provider_detail::Element &element) {
    return static_cast<provider_detail::StateElement<T> &>(element).get();
  }
  static void replace(provider_detail::Element &element, T value) {
    static_cast<provider_detail::StateElement<T> &>(element).set(std::move(value));
  }

 private:
  Build build_;
};

// An asynchronous value; the build is a coroutine. Failures go through the container's retry policy
// before they are shown.
template <class T>
class FutureProvider : public provider_detail::ProviderBase {
 public:
  using ValueType = T;
  using Observed = AsyncValue<T>;
  using Build = std::function<QCoro::Task<T>(ProviderRef)>;

  FutureProvider(const char *debugName, Build build) : ProviderBase(debugName), build_(std::move(build)) {}

  std::unique_ptr<provider_detail::Element> createElement(ServiceContainer &container) const override {
    return std::make_unique<provider_detail::FutureElement<T>>(container, *this, build_);
  }
  static AsyncValue<T> observe(provider_detail::Element &element) {
    return static_cast<provider_detail::AsyncElement<T> &>(element).get();
  }

 private:
  Build build_;
};

// The latest value of a stream. The build subscribes to its source, feeds the sink, and ends the
// subscription with ref.onDispose.
template <class T>
class StreamProvider : public provider_detail::ProviderBase {
 public:
  using ValueType = T;
  using Observed = AsyncValue<T>;
  using Build = std::function<void(ProviderRef &, StreamSink<T>)>;

  StreamProvider(const char *debugName, Build build) : ProviderBase(debugName), build_(std::move(build)) {}

  std::unique_ptr<provider_detail::Element> createElement(ServiceContainer &container) const override {
    return std::make_unique<provider_detail::StreamElement<T>>(container, *this, build_);
  }
  static AsyncValue<T> observe(provider_detail::Element &element) {
    return static_cast<provider_detail::AsyncElement<T> &>(element).get();
  }

 private:
  Build build_;
};

}  // namespace ovra
