#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace ovra::testing {

// A fresh self-signed certificate for 127.0.0.1 (and "localhost") with its private key, made at test
// time, so an HTTPS fake service can run and a client told to trust exactly this certificate reaches it.
struct TestTlsCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static TestTlsCertificate create();
};

}  // namespace ovra::testing
