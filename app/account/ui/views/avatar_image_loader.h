#pragma once

// Fetches avatar pictures from their image addresses. The request is a plain one of its own, never the
// API client's: the address may be on any host, and the account's token must not travel there. An
// answer larger than kMaxBytes, or one that does not decode as an image, counts as a failure.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace ovra {

class AvatarImageLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;

  // The process's loader (UI thread only).
  static AvatarImageLoader &instance();

  // The picture when it has arrived; a null image while it loads or after it failed.
  QImage image(const QString &url) const { return images_.value(url); }
  bool hasFailed(const QString &url) const { return failed_.contains(url); }
  // Starts the fetch unless it is known or under way.
  void request(const QString &url);
  // Forgets what was fetched (tests start from nothing).
  void clear();

 signals:
  // The fetch of url ended (with a picture, or failed).
  void finished(const QString &url);

 private:
  explicit AvatarImageLoader(QObject *parent = nullptr);
  void settle(QNetworkReply *reply, const QString &url);

  QNetworkAccessManager *network_;
  QHash<QString, QImage> images_;
  QSet<QString> failed_;
  QSet<QString> running_;
};

}  // namespace ovra
