#pragma once

#include "app/core/app_logger.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ovra {

struct DownloadProgress {
  qint64 receivedBytes = 0;
  qint64 totalBytes = 0;  // 0: unknown

  double fraction() const;
};

// Why a package request failed, enough to choose the user text.
struct PackageHttpFailure {
  enum class Kind { status, timeout, connection, other };
  Kind kind = Kind::other;
  std::optional<int> status;  // set when an answer with a status arrived
};

// Downloads one model package into a ".part" file, resuming it with "Range" where the server allows.
// It has its own network manager: package hosts are third parties and must never see the session's
// token, so the service client is not used.
class SubtitleMtDownload {
 public:
  using Progress = std::function<void(const DownloadProgress &)>;

  struct Options {
    std::chrono::milliseconds connectTimeout{15000};   // until the answer's headers
    std::chrono::milliseconds receiveTimeout{600000};  // longest silence while the body arrives
    // Extra certificate authorities trusted by this downloader only (loopback tests).
    QList<QSslCertificate> extraCaCertificates;
  };

  SubtitleMtDownload();
  explicit SubtitleMtDownload(Options options);
  ~SubtitleMtDownload();
  SubtitleMtDownload(const SubtitleMtDownload &) = delete;
  SubtitleMtDownload &operator=(const SubtitleMtDownload &) = delete;

  // Fails with ModelDownloadError on network and file failures; the size is not checked here.
  QCoro::Task<> downloadWithResume(Progress progress, QString partPath, QString url);

  static QString errorMessageFor(const PackageHttpFailure &failure);

 private:
  QNetworkRequest packageRequest(const QString &url, qint64 existing) const;
  QCoro::Task<> fetchOnce(const Progress &progress, const QString &partPath, const QString &url, qint64 existing,
                          bool *restartFromZero);
  // Raises the ModelDownloadError of a finished request that failed, after logging it.
  void throwOnFailure(const QString &writeFailure, std::optional<PackageHttpFailure> httpFailure, bool headersSeen,
                      QNetworkReply::NetworkError replyError, const QString &replyText) const;

  Options options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  AppLogger logger_{QStringLiteral("subtitle.mt.download")};
};

}  // namespace ovra
