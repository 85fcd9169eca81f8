#pragma once

#include "app/core/app_logger.h"
#include "app/messages/domain/app_update_progress.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ovra {

class TimerSource;

// How a transfer failed, for the user text.
struct DownloadFailure {
  enum class Kind { cancel, connectionTimeout, receiveTimeout, connectionError, badStatus, other };
  Kind kind = Kind::other;
  std::optional<int> status;  // the response's status code, when there was one
};

// "下载失败（HTTP 404）", "下载超时，请检查网络后重试" ...
QString downloadErrorMessage(const DownloadFailure &failure);

// Fetches an update package into a file with its own network manager. Only HTTP status 200 counts; the
// bytes go to "<target>.part" and are moved into place only when the transfer ended well, so a failed or
// cancelled transfer never leaves a partial package under the package's name (the part file goes too).
// Redirects may not lead from https to anything less safe.
class AppUpdateDownloader {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{15'000};
  static constexpr std::chrono::milliseconds kReceiveTimeout{600'000};

  // extraTrustedCertificates: certificate authorities trusted beside the system's (a local test server).
  explicit AppUpdateDownloader(TimerSource &timers, QList<QSslCertificate> extraTrustedCertificates = {});

  using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
  // Throws UpdateDownloadCanceled or UpdateDownloadError; a file that cannot be written throws StorageError.
  QCoro::Task<void> download(std::shared_ptr<DownloadCancelHandle> handle, ProgressCallback onProgress,
                             QString targetPath, QString url);

 private:
  TimerSource &timers_;
  QList<QSslCertificate> extraTrusted_;
  QNetworkAccessManager network_;
  AppLogger log_{QStringLiteral("app_update.download")};
};

}  // namespace ovra
