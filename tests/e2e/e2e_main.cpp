// The journey tests' main: a session process (started by a journey, see journey.h) is the app's host, as
// `ovra` prepares it; the journey itself needs only a core application for its processes.

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <clocale>

#include "embedding/guarded_application.h"
#include "host/window/process_identity.h"
#include "journey.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsSet(ovra::e2e::kRunVariable)) {
    // The same order as ovra's main: identity before the application object, the numeric locale after it.
    ovra::applyProcessIdentity();
    ovra::GuardedApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
