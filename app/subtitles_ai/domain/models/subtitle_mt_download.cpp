/*
 * Downloads a package into a partial file, continuing what an earlier call left there. Each
 * request has handlers that share a state object in the coroutine's frame: they check the headers
 * once, write the body as it arrives and note the first failure. The coroutine waits for the reply
 * to finish and turns that state into a return, a restart or a ModelDownloadError with a user
 * text. The partial file is not deleted on failure, so a later call can ask for the rest by range.
 */
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"

#include "app/subtitles_ai/domain/models/model_package_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include "app/core/signal_wait.h"

#include <algorithm>

namespace ovra {

namespace {

using FailureKind = PackageHttpFailure::Kind;

std::optional<qint64> contentRangeStart(const QByteArray &value) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"));
  const auto m = pattern.match(QString::fromLatin1(value));
  if (!m.hasMatch()) {
    return std::nullopt;
  }
  bool ok = false;
  const qint64 start = m.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(start) : std::nullopt;
}

// Ends a request from the event loop, once, and only while it still runs.
void abortLater(const QPointer<QNetworkReply> &reply) {
  QMetaObject::invokeMethod(
      reply,
      [reply] {
        if (reply && !reply->isFinished()) {
          reply->abort();
        }
      },
      Qt::QueuedConnection);
}

// Errors not listed, among them the one an abort leaves behind, become other, so a timeout has to
// be recorded by its timer before the abort.
FailureKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::TimeoutError:
      return FailureKind::timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
      return FailureKind::connection;
    default:
      return FailureKind::other;
  }
}

// One request and the state its handlers share with the coroutine that awaits it. Handlers never end
// the request themselves: the abort runs from the event loop, so the coroutine never resumes inside one
// of these handlers.
struct FetchState {
  QPointer<QNetworkReply> reply;
  QTimer *connectTimer = nullptr;
  QTimer *receiveTimer = nullptr;
  std::chrono::milliseconds receiveTimeout{0};
  qint64 existing = 0;  // bytes of the partial file asked to be continued
  const SubtitleMtDownload::Progress *progress = nullptr;

  std::optional<PackageHttpFailure> httpFailure;
  QString writeFailure;  // non-empty: the file could not be opened or written
  bool restart = false;  // a 206 that does not continue the partial file
  bool headersSeen = false;
  qint64 start = 0;
  qint64 total = 0;
  qint64 received = 0;
  QFile file;

  void fail(PackageHttpFailure failure) {
    // The first failure wins: the abort below and late timers can bring further errors that would
    // hide the cause.
    if (!httpFailure && writeFailure.isEmpty() && !restart) {
      httpFailure = failure;
    }
    abortLater(reply);
  }

  // Checks the answer's headers once they are in and opens the partial file to continue or start it.
  void onHeaders() {
    // Called from two signals and once more after the reply has finished, so the work must happen
    // once.
    if (headersSeen || !reply) {
      return;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) {
      return;
    }
    headersSeen = true;
    // The connect timer covers the time up to the headers; from here on the receive timer takes
    // over.
    connectTimer->stop();
    receiveTimer->start(receiveTimeout);
    const int status = statusValue.toInt();
    if (status != 200 && status != 206) {
      fail({FailureKind::status, status});
      return;
    }
    int lengthHeaders = 0;
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        // Repeated headers may arrive joined by commas, so "5000, 5000" counts as 2 and is
        // refused, while a plain "5000" counts as 1.
        lengthHeaders += 1 + int(value.count(','));
      }
    }
    if (lengthHeaders > 1) {
      fail({FailureKind::other, std::nullopt});
      return;
    }
    const bool resumed = status == 206 && existing > 0;
    if (status == 206) {
      const auto rangeStart = contentRangeStart(reply->rawHeader("Content-Range"));
      // With 1000 bytes on disk, "bytes 1000-4999/5000" continues the file, while "bytes
      // 0-4999/5000" or an unreadable range asks for a restart. With nothing on disk there is
      // nothing to start over from, so the same mismatch is a failure.
      if (!rangeStart || *rangeStart != existing) {
        if (existing > 0) {
          restart = true;
          abortLater(reply);
        } else {
          fail({FailureKind::status, status});
        }
        return;
      }
    }
    openFile(resumed);
  }

  void openFile(bool resumed) {
    // A 200 answer to a range request carries the whole file, so the partial content is truncated
    // and counting begins at 0.
    start = resumed ? existing : 0;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // The length of a 206 covers the remaining part: 4000 on top of 1000 existing bytes gives
    // 5000. A missing or unreadable length gives 0, which fraction reports as 0.0.
    total = ok && length >= 0 ? length + (resumed ? existing : 0) : 0;
    received = start;
    const QIODevice::OpenMode mode =
        resumed ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!file.open(mode)) {
      writeFailure = file.errorString();
      abortLater(reply);
    }
  }

  // Writes what has arrived to the partial file.
  void drain() {
    // After a failure or a restart request the body is dropped, as data may still arrive before
    // the queued abort runs.
    if (!reply || !file.isOpen() || httpFailure || !writeFailure.isEmpty() || restart) {
      return;
    }
    // Restarting the timer makes the timeout a limit on the pause between data, not on the whole
    // download.
    receiveTimer->start(receiveTimeout);
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), 1 << 20));
      if (file.write(chunk) != chunk.size()) {
        writeFailure = file.errorString();
        abortLater(reply);
        return;
      }
      received += chunk.size();
      if (*progress) {
        (*progress)(DownloadProgress{received, total});
      }
    }
  }

  void closeFile() {
    if (file.isOpen()) {
      // Buffered bytes can still fail here, for example on a full disk; an earlier write error is
      // kept.
      if (!file.flush() && writeFailure.isEmpty()) {
        writeFailure = file.errorString();
      }
      file.close();
    }
  }
};

}  // namespace

double DownloadProgress::fraction() const {
  if (totalBytes < 1) {
    return 0.0;
  }
  return std::clamp(double(receivedBytes) / double(totalBytes), 0.0, 1.0);
}

SubtitleMtDownload::SubtitleMtDownload() : SubtitleMtDownload(Options{}) {}

SubtitleMtDownload::SubtitleMtDownload(Options options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
  // Never an http fallback after an https address, and no credentials or cookies kept between packages.
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  network_->setCookieJar(nullptr);
}

SubtitleMtDownload::~SubtitleMtDownload() = default;

QString SubtitleMtDownload::errorMessageFor(const PackageHttpFailure &failure) {
  if (failure.status) {
    return QStringLiteral("字幕翻译准备失败（HTTP %1）").arg(*failure.status);
  }
  switch (failure.kind) {
    case FailureKind::timeout:
      return QStringLiteral("字幕翻译准备超时，请检查网络后重试");
    case FailureKind::connection:
      return QStringLiteral("网络连接失败，请检查网络后重试");
    default:
      return QStringLiteral("字幕翻译准备失败，请重试");
  }
}

QCoro::Task<> SubtitleMtDownload::downloadWithResume(Progress progress, QString partPath, QString url) {
  QDir().mkpath(QFileInfo(partPath).absolutePath());
  const QFileInfo part(partPath);
  // An absent file and an empty one both give 0, which sends no Range header.
  qint64 existing = part.exists() ? part.size() : 0;
  bool restart = false;
  co_await fetchOnce(progress, partPath, url, existing, &restart);
  if (restart) {
    // The server's range does not continue our partial file: whatever we hold may not belong to the
    // same bytes, so start over from zero without "Range".
    logger_.info(QStringLiteral("mt model download restarted"), {{"existing", existing}});
    existing = 0;
    bool again = false;
    co_await fetchOnce(progress, partPath, url, existing, &again);
    if (again) {
      logger_.warning(QStringLiteral("mt model download failed"), {{"status", 206}}, QStringLiteral("bad range"));
      throw ModelDownloadError(errorMessageFor({FailureKind::status, 206}));
    }
  }
}

QNetworkRequest SubtitleMtDownload::packageRequest(const QString &url, qint64 existing) const {
  QNetworkRequest request{QUrl(url)};
  // With 1000 bytes held this asks for "bytes=1000-", the content from offset 1000 to the end.
  if (existing > 0) {
    request.setRawHeader("Range", "bytes=" + QByteArray::number(existing) + "-");
  }
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  if (!options_.extraCaCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options_.extraCaCertificates);
    request.setSslConfiguration(ssl);
  }
  return request;
}

QCoro::Task<> SubtitleMtDownload::fetchOnce(const Progress &progress, const QString &partPath, const QString &url,
                                            qint64 existing, bool *restartFromZero) {
  // Lives in the coroutine frame while the handlers hold a bare pointer to it, so they must be cut
  // off before this function ends.
  FetchState state;
  state.file.setFileName(partPath);
  state.existing = existing;
  state.progress = &progress;
  state.receiveTimeout = options_.receiveTimeout;
  state.reply = network_->get(packageRequest(url, existing));
  const QPointer<QNetworkReply> reply = state.reply;
  // Parented to the reply, so both timers are destroyed with it.
  state.connectTimer = new QTimer(reply);
  state.receiveTimer = new QTimer(reply);
  state.connectTimer->setSingleShot(true);
  state.receiveTimer->setSingleShot(true);
  FetchState *shared = &state;
  QObject::connect(state.connectTimer, &QTimer::timeout, reply, [shared] {
    shared->fail({FailureKind::timeout, std::nullopt});
  });
  QObject::connect(state.receiveTimer, &QTimer::timeout, reply, [shared] {
    shared->fail({FailureKind::timeout, std::nullopt});
  });
  state.connectTimer->start(options_.connectTimeout);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [shared] { shared->onHeaders(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [shared] {
    shared->onHeaders();
    shared->drain();
  });

  // A reply that has already finished would not signal again, and the wait would not end.
  if (!reply->isFinished()) {
    co_await nextSignal(reply.data(), &QNetworkReply::finished);
  }
  if (!reply) {
    // The downloader went meanwhile, and with its network manager the reply and its timers: only this
    // frame's own state may be touched.
    state.closeFile();
    throw ModelDownloadError(errorMessageFor({FailureKind::other, std::nullopt}));
  }
  // Picks up headers and body bytes that the handlers have not dealt with by the time the reply
  // finishes.
  state.onHeaders();
  state.drain();
  const QNetworkReply::NetworkError replyError = reply->error();
  const QString replyText = reply->errorString();
  // This cuts the reply's own signals; the timers are separate senders and have to be stopped too.
  reply->disconnect();
  state.connectTimer->stop();
  state.receiveTimer->stop();
  reply->deleteLater();
  // Closed before the result is judged, because the final flush can still record a write failure.
  state.closeFile();

  // Tested first, since the abort behind a restart also leaves an error on the reply.
  if (state.restart) {
    *restartFromZero = true;
    co_return;
  }
  throwOnFailure(state.writeFailure, state.httpFailure, state.headersSeen, replyError, replyText);
}

void SubtitleMtDownload::throwOnFailure(const QString &writeFailure, std::optional<PackageHttpFailure> httpFailure,
                                        bool headersSeen, QNetworkReply::NetworkError replyError,
                                        const QString &replyText) const {
  // A write failure comes first, as the abort it caused also shows up as a network error.
  if (!writeFailure.isEmpty()) {
    logger_.warning(QStringLiteral("mt model write failed"), {}, writeFailure);
    throw ModelDownloadError(QStringLiteral("字幕翻译准备失败，请检查存储空间后重试"));
  }
  // A recorded failure outranks the reply's error, which keeps the status of a 404 and the timeout
  // behind an abort.
  if (!httpFailure && replyError != QNetworkReply::NoError) {
    httpFailure = PackageHttpFailure{kindOf(replyError), std::nullopt};
  }
  // A reply that ended with neither an error nor headers would otherwise pass as a finished
  // download.
  if (!httpFailure && !headersSeen) {
    httpFailure = PackageHttpFailure{FailureKind::other, std::nullopt};
  }
  if (httpFailure) {
    const PackageHttpFailure failure = *httpFailure;
    LogData data = LogData::object();
    data["status"] = failure.status ? nlohmann::ordered_json(*failure.status) : nlohmann::ordered_json();
    logger_.warning(QStringLiteral("mt model download failed"), data, replyText);
    throw ModelDownloadError(errorMessageFor(failure));
  }
}

}  // namespace ovra
