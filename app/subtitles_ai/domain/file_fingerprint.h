#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace ovra {

// The identity of a media file in every AI subtitle cache: SHA-256 over "size:<n>;", the first MiB and,
// for files over 2 MiB, the last MiB; 64 lower-case hexadecimal digits. Throws std::runtime_error when
// the file cannot be read.
QString fileFingerprintNow(const QString &path);
// The same, read on a pool thread so a slow disk never stalls the window.
QCoro::Task<QString> fileFingerprint(QString path);

}  // namespace ovra
