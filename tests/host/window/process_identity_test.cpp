#include "host/window/process_identity.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

namespace ovra {
namespace {

// This test program's file name is not "ovra": the folders must still be the program's usual ones.
TEST(ProcessIdentityTest, FoldersDoNotFollowTheExecutableName) {
  ASSERT_NE(QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1), QStringLiteral("ovra"));
  const QString previousName = QCoreApplication::applicationName();
  applyProcessIdentity();
  const struct {
    QStandardPaths::StandardLocation app, generic;
  } folders[] = {{QStandardPaths::AppDataLocation, QStandardPaths::GenericDataLocation},
                 {QStandardPaths::AppConfigLocation, QStandardPaths::GenericConfigLocation},
                 {QStandardPaths::CacheLocation, QStandardPaths::GenericCacheLocation}};
  for (const auto &folder : folders) {
    const QString path = QStandardPaths::writableLocation(folder.app);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/ovra"))) << path.toStdString();
#ifndef Q_OS_WIN
    // Directly under the user's base folder, with no organization level.
    EXPECT_EQ(path.toStdString(),
              (QStandardPaths::writableLocation(folder.generic) + QStringLiteral("/ovra")).toStdString());
#endif
  }
  QCoreApplication::setApplicationName(previousName);
}

}  // namespace
}  // namespace ovra
