#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace ovra {

enum class AppUpdatePhase { idle, downloading, verifying, installing, needsPermission, launched, canceled, failed };
QString phaseName(AppUpdatePhase phase);

struct AppUpdateProgress {
  AppUpdatePhase phase = AppUpdatePhase::idle;
  qint64 receivedBytes = 0;
  qint64 totalBytes = 0;
  std::optional<QString> message;

  // "AppUpdateProgress(downloading, 10/100)", for logs.
  QString toString() const;
  // received / total clamped to 0..1; 0 without a usable total.
  double fraction() const;
  // A run is under way: no second one starts, the dialog cannot be left by its buttons.
  bool isBusy() const;
};

// Cancels one download. Setting the callback on a handle already cancelled calls it at once, so a cancel
// that comes before the transfer starts still stops it.
class DownloadCancelHandle {
 public:
  bool isCanceled() const { return canceled_; }
  void cancel();
  void setOnCancel(std::function<void()> callback);

 private:
  bool canceled_ = false;
  std::function<void()> onCancel_;
};

// A failed transfer, with the user text.
class UpdateDownloadError : public std::exception {
 public:
  explicit UpdateDownloadError(QString message) : message_(std::move(message)) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return "update download failed"; }

 private:
  QString message_;
};

// The transfer was cancelled.
class UpdateDownloadCanceled : public std::exception {
 public:
  const char *what() const noexcept override { return "update download canceled"; }
};

// The installer refused or could not be reached, with the user text.
class InstallError : public std::exception {
 public:
  explicit InstallError(QString message) : message_(std::move(message)) {}
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return "install failed"; }

 private:
  QString message_;
};

struct InstallResult {
  bool started = false;
  bool needsPermission = false;
  std::optional<QString> message;
};

}  // namespace ovra
