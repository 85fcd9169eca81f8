#pragma once

#include "support/package_server/test_certificate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QString>

#include <optional>

namespace ovra::testing {

// An HTTPS server on 127.0.0.1 that serves package files with "Range" support, and answers the next
// requests as a test scripts them.
class PackageServer : public QObject {
 public:
  enum class Answer {
    serve,                // 200, or 206 for a "Range" request
    ignoreRange,          // 200 with the whole file even to a "Range" request
    wrongContentRange,    // 206 whose range does not start where it was asked to
    notFound,             // 404
    serverError,          // 500
    cutMidway,            // the full length announced, half of it sent, then the connection closed
    stall,                // headers and a first piece, then silence
    doubleContentLength,  // two "Content-Length" headers
  };

  explicit PackageServer(TestCertificate certificate = TestCertificate::makeForLoopback(), QObject *parent = nullptr);
  ~PackageServer() override;

  const TestCertificate &certificate() const { return certificate_; }
  quint16 port() const;
  // "https://127.0.0.1:<port>/<name>"
  QString urlFor(const QString &name) const;

  // Serves the file at path under /name; read at each request, so a test may change it.
  void setPackage(const QString &name, const QString &path);
  // The answers of the next requests, in order; once used up, every request is served.
  void script(QList<Answer> answers) { script_ = std::move(answers); }

  int requestCount() const { return int(ranges_.size()); }
  // The "Range" header of each request so far (none when absent).
  const QList<std::optional<QByteArray>> &ranges() const { return ranges_; }

 private:
  struct Connection;
  void accept();
  void onRequest(Connection *c);
  void pump(Connection *c);

  TestCertificate certificate_;
  QSslServer server_;
  QHash<QString, QString> packages_;
  QList<Answer> script_;
  QList<std::optional<QByteArray>> ranges_;
};

}  // namespace ovra::testing
