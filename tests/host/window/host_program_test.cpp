#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace ovra {
namespace {

TEST(HostProgramTest, ExitsWithCodeOneWhenTheAppModuleIsMissing) {
  // A copy of the program in a folder without data/: it must refuse to start rather than show an empty
  // window.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.path() + "/ovra";
  ASSERT_TRUE(QFile::copy(QStringLiteral(OVRA_HOST_EXECUTABLE), program));

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.start(program, {});
  ASSERT_TRUE(process.waitForFinished(30000)) << "the program kept running without its app module";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("app module not loaded"));
}

}  // namespace
}  // namespace ovra
