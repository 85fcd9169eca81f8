// Each test ends with the work its objects left to the event loop delivered: calls queued for a later
// turn (a player's kernel fails its still-pending requests that way when it goes) and deferred deletes
// (a timer handle deletes its QTimer that way). A test run by ctest is the last one in its process, so
// without this turn nothing would ever run them, and the coroutine frames and objects waiting on them
// would stay allocated until exit; in a run of many tests, they would run inside the next test instead.

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class DeliverPostedWork final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo &) override {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
      return;
    }
    // A delivered call may post more (a resumed task that deletes something later): a few rounds.
    for (int round = 0; round < 4; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
};

const bool deliverPostedWork = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DeliverPostedWork);
  return true;
}();

}  // namespace
