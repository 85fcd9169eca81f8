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

// The state one request's handlers share with the coroutine that awaits it.
struct FetchState {
  std::optional<PackageHttpFailure> httpFailure;
  QString writeFailure;  // non-empty: the file could not be opened or written
  bool restart = false;  // a 206 that does not continue the partial file
  bool headersSeen = false;
  qint64 start = 0;
  qint64 total = 0;
  qint64 received = 0;
  QFile file;
};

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

QCoro::Task<> SubtitleMtDownload::fetchOnce(const Progress &progress, const QString &partPath, const QString &url,
                                            qint64 existing, bool *restartFromZero) {
  QNetworkRequest request{QUrl(url)};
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

  FetchState state;
  state.file.setFileName(partPath);
  QPointer<QNetworkReply> reply = network_->get(request);
  auto *connectTimer = new QTimer(reply);
  auto *receiveTimer = new QTimer(reply);
  connectTimer->setSingleShot(true);
  receiveTimer->setSingleShot(true);
  // Handlers never end the request themselves: the abort runs from the event loop, so the coroutine
  // never resumes inside one of these handlers.
  auto fail = [reply, &state](PackageHttpFailure failure) {
    if (!state.httpFailure && state.writeFailure.isEmpty() && !state.restart) {
      state.httpFailure = failure;
    }
    abortLater(reply);
  };
  QObject::connect(connectTimer, &QTimer::timeout, reply, [fail] { fail({FailureKind::timeout, std::nullopt}); });
  QObject::connect(receiveTimer, &QTimer::timeout, reply, [fail] { fail({FailureKind::timeout, std::nullopt}); });
  connectTimer->start(options_.connectTimeout);

  auto onHeaders = [&, reply] {
    if (state.headersSeen || !reply) {
      return;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) {
      return;
    }
    state.headersSeen = true;
    connectTimer->stop();
    receiveTimer->start(options_.receiveTimeout);
    const int status = statusValue.toInt();
    if (status != 200 && status != 206) {
      fail({FailureKind::status, status});
      return;
    }
    int lengthHeaders = 0;
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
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
      if (!rangeStart || *rangeStart != existing) {
        if (existing > 0) {
          state.restart = true;
          abortLater(reply);
        } else {
          fail({FailureKind::status, status});
        }
        return;
      }
    }
    state.start = resumed ? existing : 0;
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    state.total = ok && length >= 0 ? length + (resumed ? existing : 0) : 0;
    state.received = state.start;
    const QIODevice::OpenMode mode = resumed ? (QIODevice::WriteOnly | QIODevice::Append)
                                             : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!state.file.open(mode)) {
      state.writeFailure = state.file.errorString();
      abortLater(reply);
    }
  };
  auto drain = [&, reply] {
    if (!reply || !state.file.isOpen() || state.httpFailure || !state.writeFailure.isEmpty() || state.restart) {
      return;
    }
    receiveTimer->start(options_.receiveTimeout);
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), 1 << 20));
      if (state.file.write(chunk) != chunk.size()) {
        state.writeFailure = state.file.errorString();
        abortLater(reply);
        return;
      }
      state.received += chunk.size();
      if (progress) {
        progress(DownloadProgress{state.received, state.total});
      }
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onHeaders);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [onHeaders, drain] {
    onHeaders();
    drain();
  });

  if (!reply->isFinished()) {
    co_await nextSignal(reply.data(), &QNetworkReply::finished);
  }
  onHeaders();
  drain();
  const QNetworkReply::NetworkError replyError = reply->error();
  const QString replyText = reply->errorString();
  reply->disconnect();
  connectTimer->stop();
  receiveTimer->stop();
  reply->deleteLater();
  if (state.file.isOpen()) {
    if (!state.file.flush() && state.writeFailure.isEmpty()) {
      state.writeFailure = state.file.errorString();
    }
    state.file.close();
  }

  if (state.restart) {
    *restartFromZero = true;
    co_return;
  }
  if (!state.writeFailure.isEmpty()) {
    logger_.warning(QStringLiteral("mt model write failed"), {}, state.writeFailure);
    throw ModelDownloadError(QStringLiteral("字幕翻译准备失败，请检查存储空间后重试"));
  }
  if (!state.httpFailure && replyError != QNetworkReply::NoError) {
    state.httpFailure = PackageHttpFailure{kindOf(replyError), std::nullopt};
  }
  if (!state.httpFailure && !state.headersSeen) {
    state.httpFailure = PackageHttpFailure{FailureKind::other, std::nullopt};
  }
  if (state.httpFailure) {
    const PackageHttpFailure failure = *state.httpFailure;
    LogData data = LogData::object();
    data["status"] = failure.status ? nlohmann::ordered_json(*failure.status) : nlohmann::ordered_json();
    logger_.warning(QStringLiteral("mt model download failed"), data, replyText);
    throw ModelDownloadError(errorMessageFor(failure));
  }
}

}  // namespace ovra
