#include <QApplication>

#include "embedding/guarded_application.h"

#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  // Test discovery runs this program without the test environment; it must still start without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ovra::GuardedApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // As in the program: a closed window ends nothing by itself.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
