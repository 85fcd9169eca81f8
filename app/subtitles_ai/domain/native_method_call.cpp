/*
 * Reads a loosely typed EncodableValue as a whole number or as text, testing its possible types in
 * turn.
 */
#include "app/subtitles_ai/domain/native_method_call.h"

#include <cmath>

namespace ovra {

bool encodableNumber(const EncodableValue &value, qint64 *out) {
  if (value.isInteger()) {
    *out = value.integerValue();
    return true;
  }
  if (const double *d = value.getIf<double>()) {
    // The limit stays below the qint64 maximum of about 9.22e18, so the cast cannot overflow. NaN
    // and infinities fail, leaving out untouched; -2.7 becomes -2.
    if (!std::isfinite(*d) || std::fabs(*d) > 9.0e18) {
      return false;
    }
    *out = qint64(std::trunc(*d));
    return true;
  }
  return false;
}

QString encodableText(const EncodableValue &value) {
  if (value.isNull()) {
    return {};
  }
  if (const auto *s = value.getIf<std::string>()) {
    return QString::fromStdString(*s);
  }
  if (const auto *b = value.getIf<bool>()) {
    return *b ? QStringLiteral("true") : QStringLiteral("false");
  }
  if (value.isInteger()) {
    return QString::number(value.integerValue());
  }
  if (const auto *d = value.getIf<double>()) {
    return QString::number(*d);
  }
  return QString::fromStdString(toDebugString(value));
}

}  // namespace ovra
