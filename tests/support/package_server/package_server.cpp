/*
 * Serves registered package files over HTTPS on the local machine and can misbehave on request, to
 * exercise a downloader's resume and error handling. accept gathers each connection's bytes until
 * the request head is complete, onRequest notes the Range header, takes the next scripted answer
 * and writes the response head, and pump sends the body as the socket drains. A connection answers
 * one request.
 */
#include "support/package_server/package_server.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

#include <memory>

namespace ovra::testing {

// Shared by the signal handlers of one socket and freed with them. The QPointer turns null when
// the socket is deleted, which the handlers check before using it.
struct PackageServer::Connection {
  QPointer<QSslSocket> socket;
  QByteArray request;
  bool answered = false;
  QFile file;
  qint64 remaining = 0;  // body bytes still to send
  bool closeWhenSent = true;
};

PackageServer::PackageServer(TestCertificate certificate, QObject *parent)
    : QObject(parent), certificate_(std::move(certificate)) {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setLocalCertificate(certificate_.certificate);
  ssl.setPrivateKey(certificate_.key);
  ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(ssl);
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &PackageServer::accept);
  // Port 0 lets the system pick a free port, so servers in parallel tests do not collide; port()
  // tells which one it was.
  if (!server_.listen(QHostAddress::LocalHost, 0)) {
    qFatal("package server cannot listen");
  }
}

PackageServer::~PackageServer() { server_.close(); }

quint16 PackageServer::port() const { return server_.serverPort(); }

QString PackageServer::urlFor(const QString &name) const {
  return QStringLiteral("https://127.0.0.1:%1/%2").arg(port()).arg(name);
}

// The file is opened only when a request comes in, so it need not exist yet.
void PackageServer::setPackage(const QString &name, const QString &path) { packages_.insert(name, path); }

void PackageServer::accept() {
  while (QTcpSocket *raw = server_.nextPendingConnection()) {
    auto *socket = qobject_cast<QSslSocket *>(raw);
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connect(socket, &QSslSocket::readyRead, this, [this, connection] {
      if (!connection->socket) {
        return;
      }
      connection->request += connection->socket->readAll();
      // The head may arrive in several pieces, so nothing happens until its closing blank line is
      // there; answered keeps later bytes from starting a second response.
      if (!connection->answered && connection->request.contains("\r\n\r\n")) {
        connection->answered = true;
        onRequest(connection.get());
      }
    });
    // Bytes leaving the socket make room in its queue, which is the cue to send more.
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, connection] { pump(connection.get()); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// For "GET /app.zip HTTP/1.1" the name is "app.zip", without the slash, as it was registered. A
// malformed request line gives an empty name instead of an index error.
void PackageServer::onRequest(Connection *c) {
  const QList<QByteArray> lines = c->request.left(c->request.indexOf("\r\n\r\n")).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  const QString name = QString::fromUtf8(requestLine.value(1)).mid(1);
  std::optional<QByteArray> range;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.toLower().startsWith("range:")) {
      range = line.mid(6).trimmed();
    }
  }
  // One entry per request, empty when there was no Range header, so a test can tell a fresh
  // download from a resumed one.
  ranges_.append(range);
  // Each request uses up one scripted answer, even if its name is unknown; an empty script means
  // normal service.
  const Answer answer = script_.isEmpty() ? Answer::serve : script_.takeFirst();

  auto head = [](int status, const char *reason, const QList<QByteArray> &headers) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    for (const QByteArray &h : headers) {
      out += h + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
  };
  const QString path = packages_.value(name);
  if (answer == Answer::notFound || answer == Answer::serverError || path.isEmpty()) {
    const bool missing = answer == Answer::notFound || path.isEmpty();
    c->socket->write(head(missing ? 404 : 500, missing ? "Not Found" : "Internal Server Error", {"Content-Length: 0"}));
    c->socket->disconnectFromHost();
    return;
  }
  c->file.setFileName(path);
  if (!c->file.open(QIODevice::ReadOnly)) {
    c->socket->disconnectFromHost();
    return;
  }
  const qint64 size = c->file.size();
  qint64 start = 0;
  // Only the open-ended form is honoured; "bytes=0-99" is treated as no range and gets the whole
  // file with 200.
  static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d+)-$"));
  const auto m = range ? rangePattern.match(QString::fromLatin1(*range)) : QRegularExpressionMatch();
  const bool ranged = m.hasMatch() && answer != Answer::ignoreRange && answer != Answer::doubleContentLength;
  if (ranged) {
    start = std::min(m.captured(1).toLongLong(), size);
  }
  // For a 1000-byte file and "bytes=400-", start is 400, length is 600 and the header reads "bytes
  // 400-999/1000"; wrongContentRange shows 401 while the body still starts at 400.
  const qint64 length = size - start;
  QList<QByteArray> headers = {"Content-Type: application/octet-stream",
                               "Content-Length: " + QByteArray::number(length)};
  int status = 200;
  const char *reason = "OK";
  if (ranged) {
    status = 206;
    reason = "Partial Content";
    const qint64 shown = answer == Answer::wrongContentRange ? start + 1 : start;
    headers.append("Content-Range: bytes " + QByteArray::number(shown) + "-" + QByteArray::number(size - 1) + "/" +
                   QByteArray::number(size));
  }
  if (answer == Answer::doubleContentLength) {
    // Adds a second, conflicting length; the body keeps the first one.
    headers.append("Content-Length: " + QByteArray::number(length + 7));
  }
  c->socket->write(head(status, reason, headers));
  c->file.seek(start);
  c->remaining = length;
  if (answer == Answer::cutMidway) {
    // The head has already promised the full length, so closing after half of it looks like a lost
    // connection.
    c->remaining = length / 2;
  } else if (answer == Answer::stall) {
    // Sends at most 1024 bytes and then keeps the connection open without a word, so the client
    // has to time out by itself.
    c->remaining = std::min<qint64>(length, 1024);
    c->closeWhenSent = false;
  }
  pump(c);
}

// Called once by onRequest and again whenever encrypted bytes go out. It does nothing before the
// file is opened or after the response is finished, because the file is closed then.
void PackageServer::pump(Connection *c) {
  if (!c->socket || !c->file.isOpen()) {
    return;
  }
  // Keep about a megabyte queued, so a large package never sits in memory as a whole.
  while (c->remaining > 0 && c->socket->encryptedBytesToWrite() + c->socket->bytesToWrite() < (1 << 20)) {
    const QByteArray chunk = c->file.read(std::min<qint64>(c->remaining, 256 * 1024));
    // The file ended early or could not be read; dropping the rest lets the connection close below
    // instead of waiting for bytes that will not come.
    if (chunk.isEmpty()) {
      c->remaining = 0;
      break;
    }
    c->remaining -= chunk.size();
    c->socket->write(chunk);
  }
  if (c->remaining == 0 && c->closeWhenSent) {
    c->file.close();
    // Qt sends what is still queued before it closes the connection, so the tail of the body is
    // not lost.
    c->socket->disconnectFromHost();
  }
}

}  // namespace ovra::testing
