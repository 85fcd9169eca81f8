#pragma once

#include "app/core/app_error.h"

#include <QString>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace ovra {

// Success(value) and Failure(error) build a Result of any value type:
//   Result<int> r = Success(3);   Result<QString> f = Failure(error);   Result<void> v = Success();
template <class T>
struct Success {
  T value;
};
template <>
struct Success<void> {};
template <class T>
Success(T) -> Success<T>;
Success()->Success<void>;

struct Failure {
  AppErrorPtr error;
  explicit Failure(AppErrorPtr e) : error(std::move(e)) {}
  explicit Failure(const AppError &e) : error(e.clone()) {}
};

namespace detail_result {

template <class T>
struct Storage {
  using type = T;
};
template <>
struct Storage<void> {
  using type = std::monostate;
};

template <class F, class T>
struct MapResult {
  using type = std::invoke_result_t<F, const T &>;
};
template <class F>
struct MapResult<F, void> {
  using type = std::invoke_result_t<F>;
};

template <class T>
QString typeName() {
  if constexpr (std::is_void_v<T>) {
    return QStringLiteral("void");
  } else {
    int status = 0;
    char *out = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    QString text = QString::fromUtf8(status == 0 && out ? out : typeid(T).name());
    std::free(out);
    return text;
  }
}

template <class T>
QString valueText(const T &value) {
  if constexpr (std::is_same_v<T, QString>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
  } else if constexpr (std::is_arithmetic_v<T>) {
    return QString::number(value);
  } else if constexpr (requires { value.toString(); }) {
    return value.toString();
  } else if constexpr (requires(std::ostream & os) { os << value; }) {
    std::ostringstream os;
    os << value;
    return QString::fromStdString(os.str());
  } else {
    return QStringLiteral("Instance of ") + typeName<T>();
  }
}

}  // namespace detail_result

// What a guarded operation gives back: the value of a success, or the AppError of a failure. Immutable.
template <class T>
class Result {
 public:
  using Value = T;
  using Stored = typename detail_result::Storage<T>::type;

  template <class U>
  requires(!std::is_void_v<T> && std::is_convertible_v<U, T>) Result(Success<U> success)
      : value_(Stored(std::move(success.value))) {}
  Result(Success<void>) requires std::is_void_v<T> : value_(Stored()) {}
  Result(Failure failure) : error_(std::move(failure.error)) {}

  bool isSuccess() const { return !error_; }
  bool isFailure() const { return bool(error_); }
  explicit operator bool() const { return isSuccess(); }

  // The value of a success. Calling it on a failure throws the error.
  const Stored &value() const {
    if (error_) {
      error_->raise();
    }
    return *value_;
  }
  // The error of a failure; null for a success.
  const AppErrorPtr &error() const { return error_; }

  // The value of a success, none for a failure.
  std::optional<Stored> valueOrNull() const { return error_ ? std::nullopt : value_; }

  // Calls the callback with the value of a success; gives this result back for chaining.
  template <class F>
  const Result &onSuccess(F &&callback) const {
    if (!error_) {
      if constexpr (std::is_void_v<T>) {
        if constexpr (std::is_invocable_v<F>) {
          callback();
        } else {
          callback(*value_);
        }
      } else {
        callback(*value_);
      }
    }
    return *this;
  }
  // Calls the callback with the error of a failure; gives this result back for chaining.
  template <class F>
  const Result &onFailure(F &&callback) const {
    if (error_) {
      callback(*error_);
    }
    return *this;
  }

  // Calls exactly one of the callbacks and returns what it returns.
  template <class S, class E>
  auto when(S &&onSuccessCallback, E &&onFailureCallback) const {
    if (error_) {
      return onFailureCallback(*error_);
    }
    if constexpr (std::is_void_v<T> && std::is_invocable_v<S>) {
      return onSuccessCallback();
    } else {
      return onSuccessCallback(*value_);
    }
  }

  // A success of transform(value), or a failure over the new type holding the same error. An exception
  // thrown by the transform reaches the caller.
  template <class F>
  auto map(F &&transform) const {
    using U = typename detail_result::MapResult<F, T>::type;
    if (error_) {
      return Result<U>(Failure(error_));
    }
    if constexpr (std::is_void_v<U>) {
      if constexpr (std::is_void_v<T>) {
        transform();
      } else {
        transform(*value_);
      }
      return Result<U>(Success<void>{});
    } else if constexpr (std::is_void_v<T>) {
      return Result<U>(Success<U>{transform()});
    } else {
      return Result<U>(Success<U>{transform(*value_)});
    }
  }

  // Success<int>(3) or Failure<int>(NETWORK_TIMEOUT: 请求超时)
  QString toString() const {
    const QString type = detail_result::typeName<T>();
    if (error_) {
      return QStringLiteral("Failure<") + type + QStringLiteral(">(") + error_->wireCode() + QStringLiteral(": ") +
             error_->message() + u')';
    }
    if constexpr (std::is_void_v<T>) {
      return QStringLiteral("Success<void>(null)");
    } else {
      return QStringLiteral("Success<") + type + QStringLiteral(">(") + detail_result::valueText(*value_) + u')';
    }
  }

 private:
  std::optional<Stored> value_;
  AppErrorPtr error_;
};

}  // namespace ovra
