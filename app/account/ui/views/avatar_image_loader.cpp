/*
 * Fetches avatar pictures and remembers the outcome for each address. request() puts an address
 * into the running set; settle() takes it out, files it under the pictures or the failures and
 * then emits finished(). Failures are kept too, so a broken address is not fetched again until
 * clear(). Fetches under way are not stopped by clear(), and their results are still stored when
 * they end.
 */
#include "app/account/ui/views/avatar_image_loader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace ovra {

namespace avatar_image_loader_detail {

// A picture in a circle of at most a few hundred pixels needs no more than this after decoding.
constexpr int kMaxDecodedSide = 512;
// Time-out of one fetch, so a server that never answers leaves the letter in place.
constexpr int kFetchTimeoutMs = 15000;

}  // namespace avatar_image_loader_detail

AvatarImageLoader &AvatarImageLoader::instance() {
  // Created on first use and never deleted, so no destructor runs during static destruction, when
  // the application object may be gone.
  static AvatarImageLoader *loader = new AvatarImageLoader;
  return *loader;
}

AvatarImageLoader::AvatarImageLoader(QObject *parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

void AvatarImageLoader::clear() {
  images_.clear();
  failed_.clear();
}

void AvatarImageLoader::request(const QString &url) {
  if (images_.contains(url) || failed_.contains(url) || running_.contains(url)) return;
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    failed_.insert(url);
    // Here the signal comes before request() returns, so a listener must be connected beforehand.
    emit finished(url);
    return;
  }
  QNetworkRequest request(address);
  request.setTransferTimeout(avatar_image_loader_detail::kFetchTimeoutMs);
  // Never sends a cookie or credentials of its own; only the picture is wanted.
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  running_.insert(url);
  QNetworkReply *reply = network_->get(request);
  // The size checks may run after the reply is gone; the guarded pointer is null by then.
  QPointer<QNetworkReply> guard(reply);
  const auto tooLarge = [guard](qint64 size) {
    if (guard && size > kMaxBytes) guard->abort();
  };
  // An announced length over the limit ends the fetch early. A missing header reads as 0 and
  // passes, which leaves the limit to the count of received bytes.
  connect(reply, &QNetworkReply::metaDataChanged, this, [guard, tooLarge] {
    if (guard) tooLarge(guard->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  connect(reply, &QNetworkReply::downloadProgress, this, [tooLarge](qint64 received, qint64) { tooLarge(received); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, url] { settle(reply, url); });
}

void AvatarImageLoader::settle(QNetworkReply *reply, const QString &url) {
  reply->deleteLater();
  running_.remove(url);
  QImage picture;
  // A reply without an HTTP status reads as 0 and so counts as a failure.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
    // Reading one byte past the limit tells a body of exactly kMaxBytes, which passes, from a
    // longer one.
    const QByteArray body = reply->read(kMaxBytes + 1);
    if (body.size() <= kMaxBytes && reply->atEnd() && picture.loadFromData(body)) {
      if (picture.width() > avatar_image_loader_detail::kMaxDecodedSide ||
          picture.height() > avatar_image_loader_detail::kMaxDecodedSide)
        picture =
            picture.scaled(avatar_image_loader_detail::kMaxDecodedSide, avatar_image_loader_detail::kMaxDecodedSide,
                           Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    } else {
      picture = QImage();
    }
  }
  if (picture.isNull())
    failed_.insert(url);
  else
    images_.insert(url, picture);
  // Emitted last, so a listener that calls image() or hasFailed() already finds the result.
  emit finished(url);
}

}  // namespace ovra
