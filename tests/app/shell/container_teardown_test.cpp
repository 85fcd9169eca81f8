#include "app/shell/booted_app_fixture.h"

#include <QDeadlineTimer>

namespace ovra::container_teardown_test {

using std::chrono::milliseconds;

// The process ends while an event is still being recorded: the tracker waits on the session store, which
// waits on the protected store. The container goes; the record resumes later and must find its tracker,
// session store and their dependencies still there (checked under AddressSanitizer), and they are
// deleted once it has ended.
class ContainerTeardownTest : public shell_test::BootedAppTest {};

TEST_F(ContainerTeardownTest, ContainerGoesWhileAnEventIsBeingRecorded) {
  // A protected store that answers only after 2 s (a slow keyring).
  testing::FakeClock *fake = &clock;
  int openings = 0;
  secrets = std::make_shared<DeferredSecureStore>([fake, &openings] {
    ++openings;
    return [](testing::FakeClock *clock) -> QCoro::Task<std::unique_ptr<SecureStore>> {
      co_await sleepFor(*clock, milliseconds(2000));
      co_return std::make_unique<MemorySecureStore>();
    }(fake);
  });
  std::weak_ptr<SecureStore> store = secrets;
  auto container = boot({QStringLiteral("2026-10-31.3"), false});
  ASSERT_TRUE(container);
  // The consented start has tracked "app_start" and "app_open": both wait on the store now.
  container->read(analyticsTrackerProvider)->track(QStringLiteral("app_heartbeat"), {{"seconds", 60}});
  ASSERT_EQ(openings, 1);
  const QString databaseFolder = dir.path() + QStringLiteral("/db");

  container.reset();
  secrets.reset();
  EXPECT_FALSE(store.expired()) << "the records still wait on it";

  // The store answers; the records end and everything they used is let go.
  clock.advance(milliseconds(2000));
  QDeadlineTimer deadline(5000);
  while (!deadline.hasExpired() && !store.expired()) {
    clock.runDue();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(store.expired());

  // The events finished recording after the container had gone.
  auto [database, error] = shell_test::waitResult(db::AppDatabase::open(databaseFolder));
  ASSERT_FALSE(error);
  auto [events, readError] = shell_test::waitResult((*database)->analyticsDao().pendingEvents(100));
  ASSERT_TRUE(events);
  QStringList names;
  for (const auto &event : *events) names << event.event.name;
  EXPECT_EQ(names, (QStringList{"app_start", "app_open", "app_heartbeat"}));
}

}  // namespace ovra::container_teardown_test
