#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ovra {

// What a page sees of an asynchronous provider: still loading, a value, or the failure that ended the
// build. A rebuild starts again from loading, so a page never shows stale data as if it were fresh; a page
// that wants to keep showing the last outcome while a refresh runs asks for it explicitly
// (isReloading(), previousOrNull(), previousError()). A change of account forgets it.
template <class T>
class AsyncValue {
 public:
  enum class Status { loading, data, error };

  static AsyncValue loading() { return AsyncValue{}; }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.status_ = Status::data;
    v.value_.emplace(std::move(value));
    return v;
  }
  static AsyncValue failure(std::exception_ptr error) {
    AsyncValue v;
    v.status_ = Status::error;
    v.error_ = std::move(error);
    return v;
  }

  Status status() const { return status_; }
  bool isLoading() const { return status_ == Status::loading; }
  bool hasValue() const { return status_ == Status::data; }
  bool hasError() const { return status_ == Status::error; }
  std::exception_ptr error() const { return error_; }

  // A loading value that remembers the outcome of the build before it (a value or a failure); a
  // loading or reloading value hands on what it remembers.
  static AsyncValue reloading(const AsyncValue &before) {
    AsyncValue v;
    if (before.status_ == Status::data) {
      v.previousValue_ = std::make_shared<const T>(*before.value_);
    } else if (before.status_ == Status::error) {
      v.previousError_ = before.error_;
    } else {
      v.previousValue_ = before.previousValue_;
      v.previousError_ = before.previousError_;
    }
    return v;
  }

  // Loading again after an earlier build had settled.
  bool isReloading() const { return status_ == Status::loading && (previousValue_ || previousError_); }
  // While reloading: the value of the earlier build, or null when it failed or there was none.
  const T *previousOrNull() const { return previousValue_.get(); }
  // While reloading: the failure of the earlier build, or null.
  std::exception_ptr previousError() const { return previousError_; }

  // The value; rethrows the failure, and treats reading a loading value as a programming error.
  const T &value() const {
    if (status_ == Status::error) std::rethrow_exception(error_);
    if (status_ == Status::loading) throw std::logic_error("AsyncValue read while loading");
    return *value_;
  }
  const T *valueOrNull() const { return value_ ? &*value_ : nullptr; }

 private:
  Status status_ = Status::loading;
  std::optional<T> value_;
  std::exception_ptr error_;
  std::shared_ptr<const T> previousValue_;
  std::exception_ptr previousError_;
};

}  // namespace ovra
