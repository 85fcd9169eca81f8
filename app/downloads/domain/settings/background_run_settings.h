#pragma once
// Whether the platform lets the app keep running in the background, and the way to its system page.

#include "app/core/app_logger.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace ovra {

class BinaryMessenger;
class MethodChannel;

// A failure to open the system page, with the Chinese message the user sees.
class BackgroundRunError : public std::exception {
 public:
  explicit BackgroundRunError(QString message) : message_(std::move(message)) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return "background run settings failed"; }

 private:
  QString message_;
};

class BackgroundRunSettings {
 public:
  // messenger: the app's side of the connection to the host; null behaves as a platform without the page.
  explicit BackgroundRunSettings(BinaryMessenger *messenger);
  ~BackgroundRunSettings();
  BackgroundRunSettings(const BackgroundRunSettings &) = delete;
  BackgroundRunSettings &operator=(const BackgroundRunSettings &) = delete;

  // True when the app may run in the background; none when the platform does not say.
  QCoro::Task<std::optional<bool>> isIgnoringBatteryOptimizations();
  // Raises BackgroundRunError when the page cannot be opened.
  QCoro::Task<void> openBatteryOptimizationSettings();

 private:
  std::unique_ptr<MethodChannel> channel_;
  AppLogger logger_{QStringLiteral("background_run.settings")};
};

}  // namespace ovra
