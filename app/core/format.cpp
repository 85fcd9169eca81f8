/*
 * Turns byte counts, ratios and times into short display texts, with no state kept between calls.
 * Times are shown in local time, and ages are measured against the clock passed in.
 */
#include "app/core/format.h"

#include "app/core/patterns.h"

#include <algorithm>
#include <cmath>

namespace ovra {

// Text without a point is returned whole, so the zeros of 100 are not taken for trailing ones.
QString Format::stripTrailingZeros(const QString &text) {
  if (!text.contains(u'.')) {
    return text;
  }
  const QRegularExpressionMatch match = patterns::trailingZeros().match(text);
  if (!match.hasMatch()) {
    return text;
  }
  QString out = text;
  out.remove(match.capturedStart(), match.capturedLength());
  return out;
}

QString Format::bytes(qint64 count) {
  if (count < 0) {
    count = 0;
  }
  if (count < 1024) {
    return QString::number(count) + QStringLiteral(" B");
  }
  static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double value = double(count);
  int unit = 0;
  // Stops at the last entry of units. 1536 is divided once and goes on as 1.50 with KB.
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  return stripTrailingZeros(QString::number(value, 'f', 2)) + u' ' + QLatin1String(units[unit]);
}

QString Format::percent(double ratio, int fractionDigits) {
  // Tested before the clamp, which would let NaN through; 1.2 is clamped and shows as 100%.
  if (!std::isfinite(ratio)) {
    return QStringLiteral("--");
  }
  const double clamped = std::clamp(ratio, 0.0, 1.0);
  return QString::number(clamped * 100, 'f', std::max(0, fractionDigits)) + u'%';
}

QDateTime Format::toLocal(const QDateTime &time) {
  return time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
}

QString Format::date(const QDateTime &time) { return toLocal(time).toString(QStringLiteral("yyyy-MM-dd")); }

QString Format::relativeTime(const QDateTime &time, const Clock &clock) {
  const qint64 ageMs = clock.nowMSecsSinceEpoch() - time.toMSecsSinceEpoch();
  constexpr qint64 kMinute = 60'000;
  constexpr qint64 kHour = 60 * kMinute;
  constexpr qint64 kDay = 24 * kHour;
  // A time in the future has a negative age and lands here too. The divisions below round down, so
  // 119 seconds count as 1 minute.
  if (ageMs < kMinute) {
    return QStringLiteral("刚刚");
  }
  if (ageMs < kHour) {
    return QString::number(ageMs / kMinute) + QStringLiteral(" 分钟前");
  }
  if (ageMs < kDay) {
    return QString::number(ageMs / kHour) + QStringLiteral(" 小时前");
  }
  if (ageMs < 7 * kDay) {
    return QString::number(ageMs / kDay) + QStringLiteral(" 天前");
  }
  return date(time);
}

}  // namespace ovra
