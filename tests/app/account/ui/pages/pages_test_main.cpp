#include <QApplication>

#include <gtest/gtest.h>

#include "app/shell/ui/app_icon_ref.h"

int main(int argc, char **argv) {
  // Test discovery runs before ctest sets the environment: the pages never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The icons live in the build's data folder, not next to the test executable.
  ovra::AppAssets::setDataDir(QStringLiteral(OVRA_TEST_DATA_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
