/*
 * Checks a downloaded package against its announced size and digest. The cheap file checks come
 * first, and the file is hashed only when there is a well-formed digest to compare with.
 */
#include "app/messages/domain/package_verifier.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace ovra {

bool isSha256Text(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() != 64) return false;
  // Plain ASCII ranges are compared, so digits of other scripts, such as full-width ones, are
  // rejected.
  for (QChar c : trimmed) {
    const char16_t u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<QString> verifyPackageFile(const QString &path, const AppUpdateInfo &info) {
  const QFileInfo file(path);
  if (!file.exists() || !file.isFile()) return QStringLiteral("安装包下载不完整，请重试");
  const qint64 length = file.size();
  if (length == 0) return QStringLiteral("安装包是空的，请重新下载");
  // An announced size of 0 or less skips this check and leaves the decision to the digest.
  if (info.apkSize > 0 && length != info.apkSize)
    return QStringLiteral("安装包大小不对（已下载 %1 字节，应为 %2 字节），请重试").arg(length).arg(info.apkSize);
  const QString mismatch = QStringLiteral("安装包校验不通过，请重新下载");
  if (!isSha256Text(info.sha256)) return mismatch;
  const std::optional<QString> digest = sha256OfFile(path);
  // A digest that could not be computed counts as a mismatch.
  if (!digest || *digest != info.sha256.trimmed().toLower()) return mismatch;
  return std::nullopt;
}

}  // namespace ovra
