/*
 * Moves speech-recognition products between disk and memory and turns loosely typed JSON values
 * into text, milliseconds and file-name parts. Failed file steps throw StorageError for the caller
 * to handle, while a value of the wrong type comes back as none.
 */
#include "app/subtitles_ai/domain/asr/asr_product_io.h"

#include "app/core/app_error.h"
#include "app/core/json_decode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <filesystem>

namespace ovra {

nlohmann::json readProductJson(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw StorageError(QStringLiteral("product file unreadable: ") + file.errorString());
  }
  return decodeJsonOrThrow(file.readAll().toStdString());
}

void writeProductInPlace(const QString &path, const QByteArray &bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw StorageError(QStringLiteral("product folder unavailable"));
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw StorageError(QStringLiteral("product file not writable: ") + file.errorString());
  }
  // A short write counts as a failure, and the flush brings out an error such as a full disk here,
  // where it can still be thrown, instead of at closing.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    throw StorageError(QStringLiteral("product file write failed: ") + file.errorString());
  }
}

void writeProductJson(const QString &path, const nlohmann::ordered_json &json) {
  const QString temporary = path + QStringLiteral(".tmp");
  try {
    writeProductInPlace(temporary, QByteArray::fromStdString(json.dump()));
    std::error_code ec;
    // The side file is closed by now and lies in the target's own folder. This rename replaces an
    // existing target, which QFile::rename would refuse to do.
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec) {
      throw StorageError(QStringLiteral("product file rename failed: ") + QString::fromStdString(ec.message()));
    }
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
}

QString productText(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return {};
  }
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

std::optional<qint64> productMillis(const nlohmann::json &value) {
  // Tested first because is_number_integer is also true for unsigned values, and a huge one would
  // wrap to a negative qint64.
  if (value.is_number_unsigned()) {
    const quint64 v = value.get<quint64>();
    return v > quint64(9'000'000'000'000'000) ? std::nullopt : std::optional<qint64>(qint64(v));
  }
  if (value.is_number_integer()) {
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    const double ms = std::trunc(value.get<double>());
    // Checked as a double first: converting an out-of-range double to an integer is undefined.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.0e15) {
      return std::nullopt;
    }
    // Truncation goes toward zero: 1234.9 gives 1234 and -1.5 gives -1.
    return qint64(ms);
  }
  return std::nullopt;
}

// Different texts can share a slug: "a b" and "a/b" both give "a_b". A character outside the BMP
// is two UTF-16 units and gives "__".
QString pinFileSlug(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    const bool keep = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'.' ||
                      u == u'_' || u == u'-';
    out.append(keep ? c : QLatin1Char('_'));
  }
  return out.isEmpty() ? QStringLiteral("unknown") : out;
}

}  // namespace ovra
