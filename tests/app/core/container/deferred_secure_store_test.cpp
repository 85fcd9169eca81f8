#include "app/core/container/deferred_secure_store.h"
#include "app/core/clock.h"
#include "app/core/net/memory_secure_store.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ovra::deferred_secure_store_test {

using std::chrono::milliseconds;

// The real backend is opened in the background once; operations during the opening join it, and a
// failed opening is tried again by the next operation.
TEST(DeferredSecureStoreTest, OpensOnceForConcurrentCallersAndRetriesAFailedOpening) {
  testing::FakeClock clock;
  int openings = 0;
  bool failNext = true;
  auto openSlowly = [](testing::FakeClock *clock, bool fail) -> QCoro::Task<std::unique_ptr<SecureStore>> {
    co_await sleepFor(*clock, milliseconds(2000));
    if (fail) throw std::runtime_error("secret service did not answer");
    co_return std::make_unique<MemorySecureStore>();
  };
  DeferredSecureStore store([&] {
    ++openings;
    const bool fail = std::exchange(failNext, false);
    return openSlowly(&clock, fail);
  });

  // The first opening fails: the read gives none, nothing is kept.
  auto failedRead = store.read(QStringLiteral("auth_token"));
  clock.advance(milliseconds(2000));
  std::optional<QString> failed = QStringLiteral("unset");
  EXPECT_NO_THROW(failed = testing::awaitTask(std::move(failedRead), 60000));
  EXPECT_EQ(failed, std::optional<QString>());
  EXPECT_EQ(store.backendName(), QStringLiteral("pending"));

  auto write = store.write(QStringLiteral("auth_token"), QStringLiteral("t1"));
  auto read = store.read(QStringLiteral("auth_token"));
  EXPECT_EQ(openings, 2);
  clock.advance(milliseconds(2000));
  QCoro::waitFor(std::move(write));
  std::optional<QString> value;
  ASSERT_NO_THROW(value = testing::awaitTask(std::move(read), 60000));
  EXPECT_EQ(value, std::optional<QString>(QStringLiteral("t1")));
  EXPECT_EQ(openings, 2);
  EXPECT_EQ(store.backendName(), QStringLiteral("memory"));
}

}  // namespace ovra::deferred_secure_store_test
