#pragma once

#include <QByteArray>
#include <QString>

namespace ovra::testing {

class FakeService;

// "/auth/login", "/auth/register", "/auth/email-code", "/auth/password/reset", "/auth/password",
// "/auth/logout", "/auth/deactivate" and PUT "/user/profile", over the state's accounts. Failures carry
// the service's codes (INVALID_CREDENTIALS, EMAIL_CODE_INVALID …).
void installAccountRoutes(FakeService &service);

namespace fake_accounts {
// A random salt as hex text.
QByteArray newSalt();
// PBKDF2-HMAC-SHA256 of the password with the salt, as hex text.
QByteArray passwordHash(const QString &password, const QByteArray &salt);
}  // namespace fake_accounts

}  // namespace ovra::testing
