/*
 * Converts stored SQLite values to field values, and field values to text, JSON, equality and
 * hashes. The readers take whichever storage type SQLite returned and convert it, rather than
 * insisting on the declared one. NULL is handled before them, by readField, which resets an
 * optional field or calls throwNullRead; the empty or zero fallbacks here raise no error.
 */
#include "app/data/column.h"

#include "app/data/core_bridge.h"

#include <QLocale>
#include <cmath>

namespace ovra::db {

void throwNullRead(const ColumnDesc &column) {
  throwDatabaseError(QStringLiteral("Null check operator used on a null value: column ") +
                     QString::fromUtf8(column.name));
}

QString readText(const SqlValue &v) {
  if (auto s = std::get_if<QString>(&v)) return *s;
  if (auto i = std::get_if<qint64>(&v)) return QString::number(*i);
  if (auto d = std::get_if<double>(&v)) return valueText(*d);
  return {};
}

// A real loses its fraction (3.9 gives 3); text that is not a whole number gives 0.
qint64 readInteger(const SqlValue &v) {
  if (auto i = std::get_if<qint64>(&v)) return *i;
  if (auto d = std::get_if<double>(&v)) return static_cast<qint64>(*d);
  if (auto s = std::get_if<QString>(&v)) return s->toLongLong();
  return 0;
}

double readReal(const SqlValue &v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<qint64>(&v)) return static_cast<double>(*i);
  if (auto s = std::get_if<QString>(&v)) return s->toDouble();
  return 0.0;
}

// A stored 0 reads as false, any other number as true.
bool readBoolean(const SqlValue &v) { return readInteger(v) != 0; }

QDateTime readDateTime(const SqlValue &v, const ColumnDesc &column) {
  const qint64 seconds = readInteger(v);
  // The limit is checked in seconds, at 8640000000000 either way, before the multiplication below,
  // so `seconds * 1000` cannot overflow.
  constexpr qint64 kMaxMillis = 8640000000000000LL;
  if (seconds > kMaxMillis / 1000 || seconds < -kMaxMillis / 1000)
    throwDatabaseError(QStringLiteral("date-time out of range in column ") + QString::fromUtf8(column.name));
  // A UTC instant: marking it local would look up the time zone for every value read (thousands per list);
  // screens convert to local time when they show a date.
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

QString valueText(const QString &v) { return v; }
QString valueText(qint64 v) { return QString::number(v); }
QString valueText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString valueText(double v) {
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
  // Keeps a whole real distinct from an integer: 3 becomes "3.0", while "1e+20" stays as it is.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

QString valueText(const QDateTime &v) {
  if (!v.isValid()) return QStringLiteral("null");
  const bool utc = v.timeSpec() == Qt::UTC;
  return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + (utc ? QStringLiteral("Z") : QString());
}

nlohmann::ordered_json valueJson(const QString &v) { return v.toStdString(); }
nlohmann::ordered_json valueJson(qint64 v) { return v; }
nlohmann::ordered_json valueJson(double v) { return v; }
nlohmann::ordered_json valueJson(bool v) { return v; }
// Milliseconds here, although toSql stores whole seconds.
nlohmann::ordered_json valueJson(const QDateTime &v) { return v.toMSecsSinceEpoch(); }

bool valueEquals(const QDateTime &a, const QDateTime &b) {
  return a.toMSecsSinceEpoch() == b.toMSecsSinceEpoch() && (a.timeSpec() == Qt::UTC) == (b.timeSpec() == Qt::UTC);
}

// Mixes in the same UTC flag that valueEquals compares, so equal values hash alike.
size_t valueHash(const QDateTime &v) {
  return hashCombine(::qHash(v.toMSecsSinceEpoch()), v.timeSpec() == Qt::UTC ? 1u : 0u);
}

}  // namespace ovra::db
