#pragma once

#include <QString>

#include <optional>

namespace ovra {

// The field checks of the account forms; each gives the message shown under its field, or none.
// E-mails and codes are trimmed first; passwords never are, and every UTF-16 unit counts.
std::optional<QString> validateEmail(const QString &text);
std::optional<QString> validatePassword(const QString &text);
std::optional<QString> validateEmailCode(const QString &text);
// The trimmed text is a well-formed account e-mail.
bool isAccountEmail(const QString &text);

}  // namespace ovra
