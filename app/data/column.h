#pragma once
// Kinds of column, their C++ field types, the present/absent/NULL value of a value set, and the
// conversions between field values and stored SQLite values. Every table is built from these.

#include "app/data/sql_value.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <vector>

namespace ovra::db {

enum class ColumnKind { Text, Integer, Real, Boolean, DateTime };
enum class Nullness { NotNull, Nullable };

// One column of a table as declared: everything the DDL, the insert check and the row mapping need.
struct ColumnDesc {
  const char *field;  // row-record field name (lower camel case)
  const char *name;   // SQL column name
  ColumnKind kind;
  bool nullable;
  const char *defaultSql;  // SQL literal, or nullptr
  bool autoIncrement;      // "PRIMARY KEY AUTOINCREMENT" integer key
};

template <ColumnKind K>
struct KindTraits;
template <>
struct KindTraits<ColumnKind::Text> {
  using type = QString;
};
template <>
struct KindTraits<ColumnKind::Integer> {
  using type = qint64;
};
template <>
struct KindTraits<ColumnKind::Real> {
  using type = double;
};
template <>
struct KindTraits<ColumnKind::Boolean> {
  using type = bool;
};
template <>
struct KindTraits<ColumnKind::DateTime> {
  using type = QDateTime;
};

template <ColumnKind K>
using KindType = typename KindTraits<K>::type;
template <ColumnKind K, Nullness N>
using FieldType = std::conditional_t<N == Nullness::Nullable, std::optional<KindType<K>>, KindType<K>>;

// A member of a value set: absent (left out of the statement), or present with a value or NULL.
template <class T>
class ColumnValue {
 public:
  ColumnValue() = default;
  ColumnValue(T value) : present_(true), value_(std::move(value)) {}                 // NOLINT: implicit by design
  ColumnValue(std::optional<T> value) : present_(true), value_(std::move(value)) {}  // NOLINT
  ColumnValue(const char *text)  // NOLINT: convenience for text members
      requires std::is_same_v<T, QString> : present_(true),
                                            value_(QString::fromUtf8(text)) {}

  static ColumnValue absent() { return {}; }
  static ColumnValue null() { return ColumnValue(std::optional<T>()); }

  bool present() const { return present_; }
  bool isNull() const { return present_ && !value_.has_value(); }
  const std::optional<T> &optional() const { return value_; }
  const T &value() const { return *value_; }

 private:
  bool present_ = false;
  std::optional<T> value_;
};

// A present column of a statement: the column and its bound value.
struct BoundColumn {
  const ColumnDesc *column;
  SqlValue value;
};
using BoundColumns = std::vector<BoundColumn>;
using SqlParams = std::vector<SqlValue>;

// ---- field value -> stored value ----------------------------------------------------------------
inline SqlValue toSql(const QString &v) { return v; }
inline SqlValue toSql(qint64 v) { return v; }
inline SqlValue toSql(int v) { return static_cast<qint64>(v); }
inline SqlValue toSql(double v) { return v; }
inline SqlValue toSql(bool v) { return static_cast<qint64>(v ? 1 : 0); }
// Whole seconds since the epoch; the sub-second part is dropped (towards zero).
inline SqlValue toSql(const QDateTime &v) { return static_cast<qint64>(v.toMSecsSinceEpoch() / 1000); }
inline SqlValue toSql(const char *v) { return QString::fromUtf8(v); }
template <class T>
SqlValue toSql(const std::optional<T> &v) {
  return v ? toSql(*v) : SqlValue(SqlNull{});
}

// ---- stored value -> field value (throws the database error on a NULL or out-of-range value) ------
[[noreturn]] void throwNullRead(const ColumnDesc &column);
QString readText(const SqlValue &v);
qint64 readInteger(const SqlValue &v);
double readReal(const SqlValue &v);
bool readBoolean(const SqlValue &v);
QDateTime readDateTime(const SqlValue &v, const ColumnDesc &column);

template <class T>
T fromSqlValue(const SqlValue &v, const ColumnDesc &column) {
  if constexpr (std::is_same_v<T, QString>)
    return readText(v);
  else if constexpr (std::is_same_v<T, qint64>)
    return readInteger(v);
  else if constexpr (std::is_same_v<T, double>)
    return readReal(v);
  else if constexpr (std::is_same_v<T, bool>)
    return readBoolean(v);
  else
    return readDateTime(v, column);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Field>
void readField(Field &out, const SqlValue *v, const ColumnDesc &column) {
  if constexpr (IsOptional<Field>::value) {
    if (!v || isNull(*v)) {
      out.reset();
    } else {
      out = fromSqlValue<typename Field::value_type>(*v, column);
    }
  } else {
    if (!v || isNull(*v)) throwNullRead(column);
    out = fromSqlValue<Field>(*v, column);
  }
}

// ---- text, JSON, equality and hash of single values ------------------------------------------------
QString valueText(const QString &v);
QString valueText(qint64 v);
QString valueText(double v);
QString valueText(bool v);
QString valueText(const QDateTime &v);
template <class T>
QString valueText(const std::optional<T> &v) {
  return v ? valueText(*v) : QStringLiteral("null");
}
template <class T>
QString valueText(const ColumnValue<T> &v) {
  if (!v.present()) return QStringLiteral("Value.absent()");
  return QStringLiteral("Value(") + valueText(v.optional()) + QLatin1Char(')');
}

nlohmann::ordered_json valueJson(const QString &v);
nlohmann::ordered_json valueJson(qint64 v);
nlohmann::ordered_json valueJson(double v);
nlohmann::ordered_json valueJson(bool v);
nlohmann::ordered_json valueJson(const QDateTime &v);
template <class T>
nlohmann::ordered_json valueJson(const std::optional<T> &v) {
  return v ? valueJson(*v) : nlohmann::ordered_json(nullptr);
}

// Same instant and both UTC or both not: a value written in local time differs from its (UTC) read-back.
bool valueEquals(const QDateTime &a, const QDateTime &b);
template <class T>
bool valueEquals(const T &a, const T &b) {
  return a == b;
}
template <class T>
bool valueEquals(const std::optional<T> &a, const std::optional<T> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || valueEquals(*a, *b);
}
template <class T>
bool valueEquals(const ColumnValue<T> &a, const ColumnValue<T> &b) {
  if (a.present() != b.present()) return false;
  return !a.present() || valueEquals(a.optional(), b.optional());
}

size_t valueHash(const QDateTime &v);
inline size_t valueHash(const QString &v) { return ::qHash(v); }
inline size_t valueHash(qint64 v) { return ::qHash(v); }
inline size_t valueHash(double v) { return ::qHash(v); }
inline size_t valueHash(bool v) { return ::qHash(v); }
template <class T>
size_t valueHash(const std::optional<T> &v) {
  return v ? valueHash(*v) : size_t{0x5bd1e995};
}
template <class T>
size_t valueHash(const ColumnValue<T> &v) {
  return v.present() ? valueHash(v.optional()) ^ size_t { 0x9e3779b9 } : size_t{0};
}

inline size_t hashCombine(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace ovra::db
