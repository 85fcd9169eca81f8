#pragma once

#include <QString>

#include <optional>

namespace ovra {

// The SHA-256 digest of a file as 64 lower-case hexadecimal digits, read as a stream (a package of
// gigabytes never sits in memory); none when the file cannot be read.
std::optional<QString> sha256OfFile(const QString &path);

}  // namespace ovra
