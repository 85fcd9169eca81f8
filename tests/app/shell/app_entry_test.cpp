/*
 * Starts the application's entry function with a set of build values and checks which root widget
 * comes back and what was logged on the way. Unusable values must end in the error screen before
 * the start is logged, while usable ones log it and go on to the boot screen. The log is collected
 * through a process-wide output that the fixture sets before each test and removes after it.
 */
#include "app/shell/entry/app_entry.h"
#include "app/core/capturing_log_sink.h"
#include "app/shell/boot/boot_screen.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ovra::entry_test {

class AppEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output captures the fixture, so TearDown has to replace it before the fixture goes away.
    DeveloperLogSink::setOutput([this](const DeveloperLogSink::Entry &entry) { developerLog.push_back(entry); });
  }
  void TearDown() override {
    DeveloperLogSink::setOutput({});
    // One test starts with the level "debug", and the level would otherwise carry over into later
    // tests.
    AppLogger::configure(LogLevel::info);
  }
  bool logged(const QString &message, const QString &name) const {
    return std::any_of(developerLog.begin(), developerLog.end(), [&](const DeveloperLogSink::Entry &entry) {
      return entry.message == message && entry.name == name;
    });
  }

  std::vector<DeveloperLogSink::Entry> developerLog;
};

TEST_F(AppEntryTest, AnUnusableConfigurationShowsOnlyTheStartUpErrorScreen) {
  BuildValues values{QStringLiteral("http://insecure.example/api/v1"), QStringLiteral("prod"), QStringLiteral("info"),
                     QStringLiteral("1.0.0"), QStringLiteral("web.example")};
  // No parent is passed, so the test owns the returned widget.
  std::unique_ptr<QWidget> root(startApp(nullptr, values));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->objectName(), QStringLiteral("startup_error_app"));
  EXPECT_FALSE(root->findChild<QLabel *>(QStringLiteral("startup_error_message"))->text().isEmpty());
  EXPECT_FALSE(logged(QStringLiteral("app start"), QStringLiteral("diagnostics")));
}

TEST_F(AppEntryTest, AUsableConfigurationLogsTheStartAndShowsTheBootScreen) {
  QTemporaryDir dir;
  BootstrapEnvironment environment;
  const QString root = dir.path();
  // Storage is placed in a temporary directory, which is declared before the view and so removed
  // after it.
  environment.storageRoot = [root] { return root; };
  BuildValues values{QString(), QStringLiteral("dev"), QStringLiteral("debug"), QStringLiteral("2.3.4"), QString()};
  std::unique_ptr<QWidget> view(startApp(nullptr, values, environment));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->objectName(), QStringLiteral("boot_screen"));
  EXPECT_TRUE(logged(QStringLiteral("app start"), QStringLiteral("diagnostics")));
  // Let the real bootstrap end here, so nothing of it runs on into other tests.
  testing::waitUntil([&] { return logged(QStringLiteral("bootstrap completed"), QStringLiteral("bootstrap")); });
  // The wait ignores its own result, so a bootstrap that never completes is reported here.
  EXPECT_TRUE(logged(QStringLiteral("bootstrap completed"), QStringLiteral("bootstrap")));
  EXPECT_EQ(readVersionLabel(values), QStringLiteral("2.3.4"));
}

}  // namespace ovra::entry_test
