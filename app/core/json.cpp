/*
 * Holds the plain functions to which the reader templates of json.h hand text and numbers, each
 * answering none for input it refuses instead of clamping it. intOrNull ends in parseInt or
 * roundToInt, and doubleOrNull in parseDouble for text. dateOrNull tries tryParseDate before
 * parseInt and dateFromMillis, so a text of digits that forms a compact date is read as a date,
 * not as milliseconds.
 */
#include "app/core/json.h"

#include "app/core/patterns.h"

#include <QTimeZone>
#include <charconv>
#include <cmath>

namespace ovra {

std::optional<qint64> Json::parseInt(const QString &text) {
  QStringView view(text);
  bool negative = false;
  if (view.startsWith(u'+') || view.startsWith(u'-')) {
    negative = view.front() == u'-';
    view = view.mid(1);
  }
  int base = 10;
  // The sign is already off, so "-0x10" gives -16. A bare "0x" stays in base 10 and fails on the
  // x.
  if (view.size() > 2 && view[0] == u'0' && (view[1] == u'x' || view[1] == u'X')) {
    base = 16;
    view = view.mid(2);
  }
  if (view.isEmpty()) {
    return std::nullopt;
  }
  for (QChar c : view) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    const bool ok = digit || (base == 16 && hex);
    if (!ok) {
      return std::nullopt;
    }
  }
  bool ok = false;
  const qulonglong magnitude = view.toULongLong(&ok, base);
  if (!ok) {
    return std::nullopt;
  }
  // The negative side reaches one further: 9223372036854775808 is accepted only after a minus
  // sign.
  const qulonglong limit =
      negative ? qulonglong(std::numeric_limits<qint64>::max()) + 1 : qulonglong(std::numeric_limits<qint64>::max());
  if (magnitude > limit) {
    return std::nullopt;
  }
  if (negative) {
    // The smallest value is returned directly because its magnitude does not fit a qint64 and
    // could not be negated there.
    return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
  }
  return qint64(magnitude);
}

std::optional<double> Json::parseDouble(const QString &text) {
  // A plain decimal number only: from_chars knows no locale, so "1,000" or "1 000" are not read as a
  // thousand, and no hexadecimal. Texts that spell a non-finite value ("NaN", "inf") are not numbers
  // the service sends; a value too large for a double is refused the same way.
  const QByteArray bytes = text.toLatin1();
  // Characters outside Latin-1 do not survive the round trip, and the empty check guarantees a
  // first character to read below.
  if (text.isEmpty() || QString::fromLatin1(bytes) != text) {
    return std::nullopt;
  }
  const char *first = bytes.constData();
  const char *last = first + bytes.size();
  // "+5" becomes "5", but "+-5" keeps its plus and is refused.
  if (*first == '+' && last - first > 1 && first[1] != '-') {
    ++first;  // from_chars takes no plus sign
  }
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<qint64> Json::roundToInt(double value) {
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  const double rounded = std::round(value);  // halves away from zero
  // The upper bound is 2^63 itself, since a double cannot hold 2^63 - 1; -2^63 is exact and still
  // fits.
  if (rounded >= 9.2233720368547758e18 || rounded < -9.2233720368547758e18) {
    return std::nullopt;
  }
  return qint64(rounded);
}

std::optional<QDateTime> Json::dateFromMillis(qint64 ms) {
  constexpr qint64 kMaxMillis = 8'640'000'000'000'000LL;
  if (ms > kMaxMillis || ms < -kMaxMillis) {
    return std::nullopt;
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<QDateTime> Json::tryParseDate(const QString &text) {
  const QRegularExpressionMatch m = patterns::isoDateTime().match(text);
  if (!m.hasMatch()) {
    return std::nullopt;
  }
  const int year = m.captured(1).toInt();
  const int month = m.captured(2).toInt();
  const int day = m.captured(3).toInt();
  const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  int millis = 0;
  if (!m.captured(7).isEmpty()) {
    // The fraction is cut or padded to three digits: "5" gives 500, "123456" gives 123.
    millis = m.captured(7).left(3).leftJustified(3, u'0').toInt();
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second, millis);
  if (!date.isValid() || !time.isValid()) {
    return std::nullopt;
  }
  if (m.captured(8).isEmpty()) {
    return QDateTime(date, time, Qt::LocalTime);
  }
  int offsetSeconds = 0;
  if (!m.captured(9).isEmpty()) {
    offsetSeconds = m.captured(10).toInt() * 3600 + (m.captured(11).isEmpty() ? 0 : m.captured(11).toInt() * 60);
    if (m.captured(9) == u"-") {
      offsetSeconds = -offsetSeconds;
    }
  }
  // Local time minus its offset is UTC: 20:19 at +08:00 subtracts 28800 seconds and gives 12:19.
  const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
  return utc;
}

std::optional<QString> Json::isoUtcOrNull(const std::optional<QDateTime> &time) {
  if (!time || !time->isValid()) {
    return std::nullopt;
  }
  return time->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QUrl> tryParseUri(const QString &text) {
  // An empty QUrl is not valid, so without this branch an empty text would give none instead of an
  // empty URL.
  if (text.isEmpty()) {
    return QUrl();
  }
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) {
    return std::nullopt;
  }
  return url;
}

}  // namespace ovra
