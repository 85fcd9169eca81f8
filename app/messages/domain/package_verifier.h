#pragma once

#include "app/core/file_digest.h"
#include "app/messages/domain/app_update_info.h"

#include <QString>

#include <optional>

namespace ovra {

// Whether a text is a SHA-256 digest: 64 hexadecimal digits after trimming, any case.
bool isSha256Text(const QString &text);

// The user text of the first check the package fails, or none when it is good: the file is there, not
// empty, of the announced size (when one is announced), and of the announced digest. A package without a
// usable digest is never good: nothing else vouches for what was downloaded.
std::optional<QString> verifyPackageFile(const QString &path, const AppUpdateInfo &info);

}  // namespace ovra
