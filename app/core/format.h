#pragma once

#include "app/core/clock.h"

#include <QDateTime>
#include <QString>

namespace ovra {

// Display formatters of the Chinese interface.
class Format {
 public:
  // 512 B, 1.5 KB, 1024 KB, 1 TB: powers of 1024 up to PB, at most two decimals; negative counts as 0.
  static QString bytes(qint64 count);
  // "10.00" → "10", "1.50" → "1.5"; a text without a point is unchanged.
  static QString stripTrailingZeros(const QString &text);
  // 0.5 → "50.0%"; clamped to 0..1; a NaN or infinite ratio gives "--".
  static QString percent(double ratio, int fractionDigits = 1);
  static QDateTime toLocal(const QDateTime &time);
  // 2026-12-14, the local date.
  static QString date(const QDateTime &time);
  // "刚刚", "5 分钟前", "3 小时前", "2 天前", then the date.
  static QString relativeTime(const QDateTime &time, const Clock &clock = Clock::system());
};

}  // namespace ovra
