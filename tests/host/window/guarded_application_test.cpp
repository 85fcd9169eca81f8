// The program's application object: an exception escaping an event handler reaches the installed
// handler and the program goes on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <stdexcept>
#include <string>

#include "embedding/guarded_application.h"

namespace {

class ThrowingReceiver : public QObject {
 public:
  bool event(QEvent *event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
    return QObject::event(event);
  }
};

TEST(GuardedApplicationTest, AnEscapingExceptionReachesTheHandlerAndDeliveryGoesOn) {
  ASSERT_NE(dynamic_cast<ovra::GuardedApplication *>(QCoreApplication::instance()), nullptr);
  std::string seen;
  ovra::setUncaughtEventErrorHandler([&seen](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception &e) {
      seen = e.what();
    }
  });

  ThrowingReceiver receiver;
  QEvent failing(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &failing));
  EXPECT_EQ(seen, "handler failed");

  // A handler that fails itself is contained too, and later events are still delivered.
  ovra::setUncaughtEventErrorHandler([](std::exception_ptr) { throw std::logic_error("reporter failed"); });
  QEvent failingAgain(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &failingAgain));
  QEvent ordinary(QEvent::Type(QEvent::User + 1));
  QCoreApplication::sendEvent(&receiver, &ordinary);

  ovra::setUncaughtEventErrorHandler({});
}

}  // namespace
