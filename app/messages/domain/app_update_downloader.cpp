/*
 * Downloads a package over HTTP into a part file and gives it its final name only after a complete
 * answer with status 200. Signal handlers write the data as it arrives and note in a shared
 * TransferState why they aborted; the coroutine sleeps until the reply finishes and then sorts out
 * the result from those notes. Cancellation is looked at first, then write errors, then the HTTP
 * and network outcome. Failures leave as exceptions after the part file has been removed.
 */
#include "app/messages/domain/app_update_downloader.h"

#include "app/core/app_error.h"
#include "app/core/clock.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include "app/core/signal_wait.h"

namespace ovra {

// A status code wins over the kind of failure, so a 404 is shown with its number whatever network
// error came with it.
QString downloadErrorMessage(const DownloadFailure &failure) {
  if (failure.status) return QStringLiteral("下载失败（HTTP %1）").arg(*failure.status);
  switch (failure.kind) {
    case DownloadFailure::Kind::connectionTimeout:
    case DownloadFailure::Kind::receiveTimeout:
      return QStringLiteral("下载超时，请检查网络后重试");
    case DownloadFailure::Kind::connectionError:
      return QStringLiteral("网络连接失败，请检查网络后重试");
    default:
      return QStringLiteral("下载失败，请重试");
  }
}

namespace {

// Covers what Qt itself reports. The downloader's own time limits do not come through here,
// because aborting a reply makes it report OperationCanceledError.
DownloadFailure::Kind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::OperationCanceledError:
      return DownloadFailure::Kind::cancel;
    case QNetworkReply::TimeoutError:
      return DownloadFailure::Kind::connectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::UnknownNetworkError:
      return DownloadFailure::Kind::connectionError;
    default:
      return DownloadFailure::Kind::other;
  }
}

// What happened to one transfer, as its signals told it.
struct TransferState {
  // The handlers set these fields before they call abort(). The reply afterwards reports just a
  // cancelled operation, so the real cause can be told only from here.
  bool canceled = false;
  std::optional<DownloadFailure::Kind> timedOut;
  bool writeFailed = false;
  std::optional<int> badStatus;
  bool headersSeen = false;
};

}  // namespace

AppUpdateDownloader::AppUpdateDownloader(TimerSource &timers, QList<QSslCertificate> extraTrustedCertificates)
    : timers_(timers), extraTrusted_(std::move(extraTrustedCertificates)) {}

// The arguments are taken by value because they must last across the wait. The downloader has to
// outlive the task: network_ carries the transfer and log_ is used after it.
QCoro::Task<void> AppUpdateDownloader::download(std::shared_ptr<DownloadCancelHandle> handle,
                                                ProgressCallback onProgress, QString targetPath, QString url) {
  const QString partPath = targetPath + QStringLiteral(".part");
  // There is no resuming: a part file left from an earlier run is dropped and the package is
  // fetched from its first byte.
  QFile::remove(partPath);
  auto file = std::make_shared<QFile>(partPath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw StorageError(QStringLiteral("无法写入安装包文件"), {{"path", partPath}});

  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The package is checked against its digest byte for byte: no transfer encoding may change it.
  request.setRawHeader("Accept-Encoding", "identity");
  if (!extraTrusted_.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extraTrusted_);
    request.setSslConfiguration(tls);
  }
  QPointer<QNetworkReply> reply = network_.get(request);
  auto state = std::make_shared<TransferState>();
  // The timer sits behind a shared pointer because arm is copied into the readyRead handler. Each
  // copy then replaces the same timer instead of starting a second one.
  std::shared_ptr<std::unique_ptr<Timer>> idle = std::make_shared<std::unique_ptr<Timer>>();
  TimerSource *timers = &timers_;
  // One idle timer: 15 s until the answer's head arrives, then 600 s between any two pieces of data.
  const auto arm = [idle, timers, reply, state](std::chrono::milliseconds limit, DownloadFailure::Kind kind) {
    *idle = timers->singleShot(limit, [reply, state, kind] {
      state->timedOut = kind;
      if (reply) reply->abort();
    });
  };
  // This limit stays in force until the first readyRead swaps in the longer one. With first data
  // at 10 s, the next limit ends at 610 s unless more data arrives.
  arm(kConnectTimeout, DownloadFailure::Kind::connectionTimeout);

  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state] {
    state->headersSeen = true;
    // A 404 or a 206 stops the transfer here, while a 302 passes. A 3xx that turns out to be the
    // final answer is refused after the wait, where exactly 200 is required.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Redirects pass through here on their way; only a final status other than 200 stops the transfer.
    if (status.isValid() && status.toInt() != 200 && (status.toInt() < 300 || status.toInt() >= 400)) {
      state->badStatus = status.toInt();
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, file, arm] {
    arm(kReceiveTimeout, DownloadFailure::Kind::receiveTimeout);
    // Keeps the body of an error page out of the part file, and stops writing after a failed
    // write.
    if (state->badStatus || state->writeFailed) return;
    const QByteArray chunk = reply->readAll();
    if (file->write(chunk) != chunk.size()) {
      state->writeFailed = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [state, onProgress](qint64 received, qint64 total) {
    if (!state->badStatus && onProgress) onProgress(received, total);
  });
  handle->setOnCancel([reply, state] {
    state->canceled = true;
    if (reply) reply->abort();
  });

  // A reply that has already finished would not send the signal again, and waiting for it would
  // never end.
  if (reply && !reply->isFinished()) co_await nextSignal(reply.data(), &QNetworkReply::finished);
  idle->reset();
  // Takes the callback off the handle, so that a later cancel no longer reaches this finished
  // transfer.
  handle->setOnCancel({});

  const auto discard = [file, partPath] {
    file->close();
    QFile::remove(partPath);
  };
  // Without the reply there is neither a status nor an error to read, so the general failure text
  // is used.
  if (!reply) {
    discard();
    throw UpdateDownloadError(QStringLiteral("下载失败，请重试"));
  }
  reply->deleteLater();
  // Comes before the other checks, so a cancelled download counts as cancelled even if its last
  // bytes arrived. Asking the handle as well catches a cancel made before the callback was set.
  if (state->canceled || handle->isCanceled()) {
    discard();
    throw UpdateDownloadCanceled();
  }
  // The abort after a failed write looks like a network error on the reply, so this is checked
  // first to report a storage problem.
  if (state->writeFailed) {
    discard();
    throw StorageError(QStringLiteral("无法写入安装包文件"), {{"path", partPath}});
  }
  const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  std::optional<int> status;
  if (statusValue.isValid()) status = statusValue.toInt();
  const QNetworkReply::NetworkError error = reply->error();
  if (error == QNetworkReply::NoError && status == 200) {
    // Picks up bytes that no readyRead handler has taken. The flush is part of the test because
    // buffered data may fail to reach the disk only then.
    const QByteArray rest = reply->readAll();
    const bool written = file->write(rest) == rest.size() && file->flush();
    file->close();
    if (!written) {
      QFile::remove(partPath);
      throw StorageError(QStringLiteral("无法写入安装包文件"), {{"path", partPath}});
    }
    // QFile::rename does not overwrite an existing file, so an older package has to go first.
    QFile::remove(targetPath);
    if (!QFile::rename(partPath, targetPath)) {
      QFile::remove(partPath);
      throw StorageError(QStringLiteral("无法写入安装包文件"), {{"path", targetPath}});
    }
    co_return;
  }

  discard();
  DownloadFailure failure;
  // A 404 keeps its number. A stall in the middle of a 200 body has its status cleared below and
  // keeps receiveTimeout, which gives the timeout text; a leftover cancel that nobody asked for
  // becomes other.
  failure.status = state->badStatus ? state->badStatus : status;
  failure.kind = state->timedOut ? *state->timedOut : kindOf(error);
  if (failure.status && *failure.status == 200) failure.status.reset();  // the head was fine, the body was cut short
  if (failure.kind == DownloadFailure::Kind::cancel && !failure.status && !state->timedOut)
    failure.kind = DownloadFailure::Kind::other;
  log_.warning(QStringLiteral("update package download failed"),
               {{"status", failure.status ? nlohmann::json(*failure.status) : nlohmann::json()}}, reply->errorString());
  throw UpdateDownloadError(downloadErrorMessage(failure));
}

}  // namespace ovra
