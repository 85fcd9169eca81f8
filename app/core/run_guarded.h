#pragma once

#include "app/core/app_error.h"
#include "app/core/result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace ovra {

namespace detail_guard {

template <class T>
struct TaskValue {
  static constexpr bool isTask = false;
};
template <class T>
struct TaskValue<QCoro::Task<T>> {
  static constexpr bool isTask = true;
  using type = T;
};

// AppError::from of the thrown object; with an operation name, a copy whose details gain
// {"operation": name} (replacing an earlier one) and keep everything else.
AppErrorPtr guardedError(std::exception_ptr thrown, const std::optional<QString> &operation);

// The frame keeps the operation (often a lambda of an anonymous namespace); GCC then warns that the
// frame type has a member without linkage, which is harmless here and only shows in unity builds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
template <class T, class F>
QCoro::Task<Result<T>> runGuardedTask(F operation, std::optional<QString> name) {
  // The operation object lives in this frame until it finishes, so its captures stay valid; calling it
  // is inside the try, so a throw before its first suspension is caught like a later one.
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation();
      co_return Success<void>{};
    } else {
      T value = co_await operation();
      co_return Success<T>{std::move(value)};
    }
  } catch (...) {
    co_return Failure(guardedError(std::current_exception(), name));
  }
}
#pragma GCC diagnostic pop

}  // namespace detail_guard

// Runs an operation and gives its outcome as a Result; never throws. An operation that returns a
// QCoro::Task<T> gives a QCoro::Task<Result<T>> to co_await; any other operation gives Result<R> at once.
//   auto r = co_await runGuarded([this]() -> QCoro::Task<Profile> { co_return co_await api_.profile(); },
//   "loadProfile"); Result<int> n = runGuarded([&] { return dao.count(); });
template <class F>
auto runGuarded(F operation, std::optional<QString> operationName = std::nullopt) {
  using R = std::invoke_result_t<F &>;
  if constexpr (detail_guard::TaskValue<R>::isTask) {
    using T = typename detail_guard::TaskValue<R>::type;
    return detail_guard::runGuardedTask<T>(std::move(operation), std::move(operationName));
  } else {
    try {
      if constexpr (std::is_void_v<R>) {
        operation();
        return Result<void>(Success<void>{});
      } else {
        return Result<R>(Success<R>{operation()});
      }
    } catch (...) {
      return Result<R>(Failure(detail_guard::guardedError(std::current_exception(), operationName)));
    }
  }
}

}  // namespace ovra
