#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace ovra::testing {

// A self-signed certificate for 127.0.0.1 with its private key, made fresh for one test run; only a
// client told to trust it accepts the server that presents it.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;

  static TestCertificate makeForLoopback();
};

}  // namespace ovra::testing
