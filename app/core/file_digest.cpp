#include "app/core/file_digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace ovra {

std::optional<QString> sha256OfFile(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
    return std::nullopt;
  return QString::fromLatin1(hash.result().toHex());
}

}  // namespace ovra
