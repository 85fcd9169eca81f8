#include "app/shell/entry/app_entry.h"

#include "app/core/app_logger.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/app_style.h"

#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ovra {

namespace {

// Lists of thousands of rows (tasks, resources) are read on the database thread and handed to the UI
// thread. glibc raises its mmap threshold after such a block is freed, so later ones come from the
// threads' heaps and stay resident, scattered, once freed. A fixed threshold keeps large blocks mapped
// on their own and returned whole.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace

std::optional<QString> readVersionLabel(const BuildValues &values) {
  try {
    // The build number is not part of this platform's package information.
    return AppConfig::versionLabel(values.appVersion, QString());
  } catch (...) {
    return std::nullopt;
  }
}

QWidget *startApp(QWidget *parent, const BuildValues &values, BootstrapEnvironment environment) {
  keepLargeBlocksMapped();
  try {
    // Light theme, the Chinese locale and Qt's own texts in Chinese, for every screen from the first.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
      applyTheme(*application, Brightness::light);
    }
    AppConfig config;
    try {
      config = AppConfig::fromEnvironment(readVersionLabel(values), values);
    } catch (...) {
      // Nothing else starts: no log set-up, no "app start", only the reason on screen.
      const auto error = AppError::from(std::current_exception());
      return new StartupErrorApp(error->message().isEmpty() ? error->toString() : error->message(), parent);
    }
    // Only the developer log until the bootstrap adds the day's file.
    AppLogger::configure(config.logLevel);
    installEventLoopErrorHook();
    AppLogger(QStringLiteral("diagnostics"))
        .info(QStringLiteral("app start"), {{"flavor", flavorCode(config.flavor)}, {"version", config.clientVersion}});
    return new BootScreen(config, std::move(environment), SystemClock::instance(), SystemClock::instance(), parent);
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QString::fromLatin1(kZoneErrorSource));
    return new StartupErrorApp(QStringLiteral("未知错误"), parent);
  }
}

}  // namespace ovra
