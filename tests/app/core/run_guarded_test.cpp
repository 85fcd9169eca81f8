/*
 * Checks how runGuarded turns coroutines and plain functions into a Result, and how a Result is
 * then read, mapped and printed. Coroutine cases go through guardCollect, which fills an optional
 * when the task finishes, so an empty optional means the operation is still pending. Sleeping
 * operations move on only when the test advances the FakeClock, and the assertions before and
 * after that step show when each outcome arrives.
 */
#include "app/core/run_guarded.h"
#include "app/core/failures.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Stores the outcome of a task that the test drives with the fake clock.
template <class T>
QCoro::Task<void> guardCollect(QCoro::Task<Result<T>> task, std::optional<Result<T>> *out) {
  // The task is a by-value parameter, so it lives in this coroutine's frame for the whole wait;
  // the optional behind out must outlive that wait.
  out->emplace(co_await std::move(task));
}

QCoro::Task<int> guardThrowsBeforeSuspending() {
  throw OperationTimeout();
  co_return 0;
}

// Not a coroutine: throws while the task is being made.
QCoro::Task<int> guardThrowsWhileStarting() { throw DatabaseError(QStringLiteral("open failed")); }

// The clock is held by reference across the suspension, so it has to outlive the task.
QCoro::Task<int> guardThrowsAfterWaiting(TimerSource &timers) {
  co_await sleepFor(timers, 100ms);
  throw ApiError(AppErrorCode::conflict, QStringLiteral("taken"), 409, QStringLiteral("NAME_TAKEN"),
                 {{"method", "open"}});
}

QCoro::Task<int> guardValueAfterWaiting(TimerSource &timers) {
  co_await sleepFor(timers, 100ms);
  co_return 7;
}

TEST(RunGuarded, coroutineOutcomesBecomeResults) {
  // The clock and the optionals are declared before the tasks that refer to them, and are
  // therefore destroyed after them.
  testing::FakeClock clock;
  std::optional<Result<int>> early, starting, late, value;
  auto t1 = guardCollect(runGuarded([] { return guardThrowsBeforeSuspending(); }), &early);
  // Here the exception leaves the operation's call before there is a task to await, a separate
  // path from a coroutine that fails.
  auto t2 = guardCollect(runGuarded(&guardThrowsWhileStarting, QStringLiteral("openDb")), &starting);
  auto t3 = guardCollect(
      runGuarded([&clock] { return guardThrowsAfterWaiting(clock); }, QStringLiteral("openNativePlayer")), &late);
  auto t4 = guardCollect(runGuarded([&clock] { return guardValueAfterWaiting(clock); }), &value);

  // Neither of these operations sleeps, so both results must be there before the clock has moved.
  ASSERT_TRUE(early && starting);
  EXPECT_FALSE(late || value);  // still waiting on virtual time
  clock.advance(100ms);
  ASSERT_TRUE(late && value);

  EXPECT_TRUE(early->error()->is<NetworkError>());
  // OperationTimeout is not kept as it is but becomes a NetworkError with the time-out code. No
  // operation name was passed, so the details stay empty.
  EXPECT_EQ(early->error()->code(), AppErrorCode::networkTimeout);
  EXPECT_TRUE(early->error()->retryable());
  EXPECT_FALSE(early->error()->hasDetails());

  EXPECT_TRUE(starting->error()->is<DatabaseError>());
  EXPECT_EQ(starting->error()->details().dump(), R"({"operation":"openDb"})");

  // The operation name joins the details; the server code survives the copy.
  const auto *api = late->error()->as<ApiError>();
  // The error had a name added on its way out, so a non-null pointer also shows that it is still
  // an ApiError and was not reduced to its base type.
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->details().dump(), R"({"method":"open","operation":"openNativePlayer"})");
  EXPECT_EQ(api->serverCode(), QStringLiteral("NAME_TAKEN"));
  EXPECT_EQ(api->httpStatus(), 409);

  EXPECT_EQ(value->value(), 7);
}

// The co_await alone makes this a coroutine; with fail false it runs off the end, which is the
// success of an operation without a value.
QCoro::Task<void> guardVoidAfterWaiting(TimerSource &timers, bool fail) {
  co_await sleepFor(timers, 10ms);
  if (fail) {
    throw StorageError(AppErrorCode::localFileMissing, QStringLiteral("gone"));
  }
}

TEST(RunGuarded, operationsWithoutAValue) {
  testing::FakeClock clock;
  std::optional<Result<void>> ok, failed;
  auto t1 = guardCollect(runGuarded([&clock] { return guardVoidAfterWaiting(clock, false); }), &ok);
  auto t2 = guardCollect(runGuarded([&clock] { return guardVoidAfterWaiting(clock, true); }, QStringLiteral("verify")),
                         &failed);
  clock.advance(10ms);
  ASSERT_TRUE(ok && failed);
  EXPECT_TRUE(ok->isSuccess());
  EXPECT_EQ(ok->toString(), QStringLiteral("Success<void>(null)"));
  EXPECT_EQ(failed->error()->code(), AppErrorCode::localFileMissing);
  EXPECT_EQ(failed->toString(), QStringLiteral("Failure<void>(LOCAL_FILE_MISSING: gone)"));
  int calls = 0;
  ok->onSuccess([&] { ++calls; });
  failed->onSuccess([&] { ++calls; });
  // Only the successful result may run its callback: 1 from ok and 0 from failed.
  EXPECT_EQ(calls, 1);
}

TEST(RunGuarded, plainOperationsAndNameReplacement) {
  Result<int> ok = runGuarded([] { return 5; });
  EXPECT_EQ(ok.valueOrNull(), 5);

  const ValidationError original(QStringLiteral("bad"), {{"operation", "old"}, {"field", "name"}});
  Result<void> replaced = runGuarded([&] { throw original; }, QStringLiteral("save"));
  // The new name overwrites the value old in place, so operation keeps its position ahead of
  // field.
  EXPECT_EQ(replaced.error()->details().dump(), R"({"operation":"save","field":"name"})");

  // Without a name the very same error object is handed back.
  const auto thrown = std::make_exception_ptr(ValidationError(QStringLiteral("x")));
  // The return type has to be spelled out: a body that only rethrows would be deduced as void and
  // would not give a Result<int>.
  Result<int> same = runGuarded([&]() -> int { std::rethrow_exception(thrown); });
  // Compares addresses, so a copy with equal contents would fail here.
  EXPECT_EQ(same.error().get(), AppError::from(thrown).get());
}

TEST(ResultOps, callbacksMapAndTextForms) {
  const Result<int> ok = Success(2);
  const Result<int> failed = Failure(NetworkError(AppErrorCode::networkTimeout, QStringLiteral("请求超时")));

  int successCalls = 0;
  int failureCalls = 0;
  ok.onSuccess([&](int v) { successCalls += v; }).onFailure([&](const AppError &) { ++failureCalls; });
  failed.onSuccess([&](int) { ++successCalls; }).onFailure([&](const AppError &) { ++failureCalls; });
  // The success callback adds the value rather than 1, so a single call with 2 gives 2; the failed
  // result adds nothing.
  EXPECT_EQ(successCalls, 2);
  EXPECT_EQ(failureCalls, 1);

  EXPECT_EQ(ok.when([](int v) { return v * 10; }, [](const AppError &) { return -1; }), 20);
  EXPECT_EQ(failed.when([](int v) { return v; }, [](const AppError &) { return -1; }), -1);

  bool transformed = false;
  const Result<QString> mapped = failed.map([&](int v) {
    transformed = true;
    return QString::number(v);
  });
  // On a failure, map changes only the value type: the transform is skipped and the same error is
  // carried over into Result<QString>.
  EXPECT_FALSE(transformed);
  EXPECT_EQ(mapped.error(), failed.error());
  EXPECT_EQ(mapped.toString(), QStringLiteral("Failure<QString>(NETWORK_TIMEOUT: 请求超时)"));
  EXPECT_EQ(ok.map([](int v) { return v + 1; }).toString(), QStringLiteral("Success<int>(3)"));
  // Unlike runGuarded, map does not turn an exception into a Failure; whatever the transform
  // throws reaches the caller.
  EXPECT_THROW((void)ok.map([](int) -> int { throw std::runtime_error("transform"); }), std::runtime_error);

  // A success whose value is none.
  const Result<std::optional<QString>> none = Success(std::optional<QString>());
  // valueOrNull puts its own optional around the value, so the outer one tells success from
  // failure and the inner one is the stored none.
  ASSERT_TRUE(none.valueOrNull().has_value());
  EXPECT_FALSE(none.valueOrNull()->has_value());
  bool sawNone = false;
  none.when([&](const std::optional<QString> &v) { sawNone = !v.has_value(); }, [](const AppError &) {});
  EXPECT_TRUE(sawNone);
  EXPECT_FALSE(failed.valueOrNull().has_value());
  // Reading the value of a failure throws the stored error under its concrete type.
  EXPECT_THROW((void)failed.value(), NetworkError);
}

}  // namespace
}  // namespace ovra
