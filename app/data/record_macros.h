/*
 * Expands a table's column list into structs whose visit and visitPair hand their fields to a
 * callback; the templates here build mapping, text, JSON, hashing, equality and bound values on
 * those two walks. visit pairs fields with descriptors by position, so the array given to a struct
 * macro must come from the same column list and be declared first. Data enters from a ResultRow
 * through mapRowInto and leaves as BoundColumns, which TableBase::checkIntegrity can examine. A
 * value set, unlike a row, keeps "absent" apart from "NULL" for its members.
 */
#pragma once
// One declaration per table, many derived parts. A table header lists its columns once, as
//   #define OVRA_DB_FOO_COLUMNS(X) X(field, "sql_name", Kind, NotNull|Nullable, "default"|nullptr, autoInc)
// and these macros derive from that list the column descriptors, the row record (fields, mapping,
// text form, JSON, equality, hash, insertable values) and the value set (present/absent/NULL members).

#include "app/data/column.h"

#include <array>

namespace ovra::db {

// Stands in for a descriptor because rowid is not in the table's own column array.
// TableBase::checkIntegrity walks the declared columns, so a bound rowid gets no null check there
// unless the table declares a column of that name.
inline constexpr ColumnDesc kRowidColumn{"rowid", "rowid", ColumnKind::Integer, false, nullptr, false};

// ---- generic algorithms over records that offer visit(fn) / visitPair(a, b, fn) ------------------

template <class Row>
void mapRowInto(Row &out, const ResultRow &row, const QString &prefix) {
  // Needs the non-const visit, which the row macro generates beside the const one; value sets have
  // only the const form and can't be filled this way.
  out.visit([&](const ColumnDesc &column, auto &field) {
    // With prefix "u", a column named user_id is looked up as "u.user_id"; with no prefix, as
    // "user_id". A query that joins tables must name its result columns in the same way for the
    // lookup to hit.
    const QString key =
        prefix.isEmpty() ? QString::fromUtf8(column.name) : prefix + QLatin1Char('.') + QString::fromUtf8(column.name);
    // find gives a null pointer when the result lacks the column, but a pointer to an SqlNull when
    // the stored value is NULL, so readField receives the two cases as different inputs.
    readField(field, row.find(key), column);
  });
}

// Works for rows and value sets alike, since both carry kTypeName and a const visit. A record Foo
// with fields id and name gives "Foo(id: ..., name: ...)", using the C++ field names rather than
// the SQL ones. Table::checkIntegrity puts this text into its error message.
template <class Record>
QString recordToString(const Record &record) {
  QString out = QString::fromUtf8(Record::kTypeName) + QLatin1Char('(');
  bool first = true;
  record.visit([&](const ColumnDesc &column, const auto &field) {
    // The separator goes before each field but the first, so no trailing comma has to be cut off.
    if (!first) out += QStringLiteral(", ");
    first = false;
    out += QString::fromUtf8(column.field) + QStringLiteral(": ") + valueText(field);
  });
  return out + QLatin1Char(')');
}

// Keys are the C++ field names, not the SQL names. The ordered object keeps insertion order, so
// they come out in column order.
template <class Row>
nlohmann::ordered_json rowToJson(const Row &row) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  row.visit([&](const ColumnDesc &column, const auto &field) { out[column.field] = valueJson(field); });
  return out;
}

// A row used as an insertable: every required column, and each optional column that is not null.
template <class Row>
BoundColumns rowColumnValues(const Row &row) {
  // Each entry keeps a pointer to its descriptor. That is sound because the generated descriptor
  // arrays are inline constexpr objects that live as long as the program.
  BoundColumns out;
  row.visit([&](const ColumnDesc &column, const auto &field) {
    SqlValue v = toSql(field);
    // A null in a non-nullable column is deliberately not skipped: it stays in the list, so
    // checkIntegrity can refuse it. A skipped nullable column passes that check, because a missing
    // value is an error only for required columns.
    if (column.nullable && isNull(v)) return;
    out.push_back({&column, std::move(v)});
  });
  return out;
}

// A value set: only its present members, each possibly NULL.
template <class Companion>
BoundColumns companionColumnValues(const Companion &values) {
  // With one member absent, one present as NULL and one present as 5, the result has two entries,
  // NULL and 5. Dropping the NULL as rowColumnValues does would make "set to NULL" look the same
  // as "not given".
  BoundColumns out;
  values.visit([&](const ColumnDesc &column, const auto &member) {
    if (member.present()) out.push_back({&column, toSql(member.optional())});
  });
  return out;
}

// Both arguments have the same type, so visitPair can compare them member by member. For a value
// set with a rowid, the rowid counts too.
template <class Record>
bool recordsEqual(const Record &a, const Record &b) {
  if (&a == &b) return true;
  bool equal = true;
  // visitPair can't stop early, but once equal is false the && skips the remaining valueEquals
  // calls.
  Record::visitPair(a, b, [&](const auto &x, const auto &y) { equal = equal && valueEquals(x, y); });
  return equal;
}

// Visits the same members as recordsEqual. valueHash must agree with valueEquals: if two values
// compare equal but hash differently, equal records would be lost as keys of a QHash.
template <class Record>
size_t recordHash(const Record &record) {
  // Starting from the type name lets records of different types with the same field values start
  // from different hashes.
  size_t h = ::qHash(QByteArray(Record::kTypeName));
  record.visit([&](const ColumnDesc &, const auto &field) { h = hashCombine(h, valueHash(field)); });
  return h;
}

}  // namespace ovra::db

// ---- the macros ---------------------------------------------------------------------------------

#define OVRA_DB_DESC_(f, sql, kind, nul, def, autoinc)                                \
  ::ovra::db::ColumnDesc{#f,                                                          \
                         sql,                                                         \
                         ::ovra::db::ColumnKind::kind,                                \
                         ::ovra::db::Nullness::nul == ::ovra::db::Nullness::Nullable, \
                         def,                                                         \
                         autoinc},
// The type follows both kind and nullness. The empty braces value-initialize the field, so the
// record that mapRow creates has defined contents before any column is read.
#define OVRA_DB_ROW_FIELD_(f, sql, kind, nul, def, autoinc) \
  ::ovra::db::FieldType<::ovra::db::ColumnKind::kind, ::ovra::db::Nullness::nul> f{};
// Nullness is ignored here: any member may be absent or NULL, even for a required column. The
// refusal comes later, in checkIntegrity.
#define OVRA_DB_VALUE_FIELD_(f, sql, kind, nul, def, autoinc) \
  ::ovra::db::ColumnValue<::ovra::db::KindType<::ovra::db::ColumnKind::kind>> f{};
// Relies on the names fn, columns and index in the enclosing visit. Each use is a full statement,
// so index advances strictly in list order and the third field gets columns[2].
#define OVRA_DB_VISIT_(f, sql, kind, nul, def, autoinc) fn(columns[index++], f);
// Passes no descriptor, as comparing two values needs none; fn, a and b come from the enclosing
// visitPair.
#define OVRA_DB_VISIT_PAIR_(f, sql, kind, nul, def, autoinc) fn(a.f, b.f);
// Three columns expand to 0 +1 +1 +1, which makes the array size 3. The leading 0 at the place of
// use keeps the expression valid for an empty list.
#define OVRA_DB_COUNT_(f, sql, kind, nul, def, autoinc) +1

// The column descriptors of one table, in table order.
#define OVRA_DB_COLUMNS(ArrayName, COLS) \
  inline constexpr std::array<::ovra::db::ColumnDesc, 0 COLS(OVRA_DB_COUNT_)> ArrayName{{COLS(OVRA_DB_DESC_)}};

// The immutable row record of a table.
#define OVRA_DB_ROW(Name, ColumnsArray, COLS)                                                    \
  struct Name {                                                                                  \
    COLS(OVRA_DB_ROW_FIELD_)                                                                     \
    static constexpr const char *kTypeName = #Name;                                              \
    static constexpr const auto &kColumns = ColumnsArray;                                        \
    template <class Fn>                                                                          \
    void visit(Fn &&fn) const {                                                                  \
      const auto &columns = ColumnsArray;                                                        \
      size_t index = 0;                                                                          \
      COLS(OVRA_DB_VISIT_)                                                                       \
      (void)index;                                                                               \
    }                                                                                            \
    template <class Fn>                                                                          \
    void visit(Fn &&fn) {                                                                        \
      const auto &columns = ColumnsArray;                                                        \
      size_t index = 0;                                                                          \
      COLS(OVRA_DB_VISIT_)                                                                       \
      (void)index;                                                                               \
    }                                                                                            \
    template <class Fn>                                                                          \
    static void visitPair(const Name &a, const Name &b, Fn &&fn) {                               \
      COLS(OVRA_DB_VISIT_PAIR_)                                                                  \
    }                                                                                            \
    static Name mapRow(const ::ovra::db::ResultRow &row, const QString &prefix = {}) {           \
      Name out;                                                                                  \
      ::ovra::db::mapRowInto(out, row, prefix);                                                  \
      return out;                                                                                \
    }                                                                                            \
    QString toString() const { return ::ovra::db::recordToString(*this); }                       \
    ::nlohmann::ordered_json toJson() const { return ::ovra::db::rowToJson(*this); }             \
    ::ovra::db::BoundColumns columnValues() const { return ::ovra::db::rowColumnValues(*this); } \
    bool operator==(const Name &other) const { return ::ovra::db::recordsEqual(*this, other); }  \
    size_t hash() const { return ::ovra::db::recordHash(*this); }                                \
  };                                                                                             \
  inline size_t qHash(const Name &row, size_t seed = 0) { return ::ovra::db::hashCombine(seed, row.hash()); }

// Both variants must define kHasRowid, because visit and visitPair of the value set branch on it
// at compile time.
#define OVRA_DB_WITH_ROWID_                \
  ::ovra::db::ColumnValue<qint64> rowid{}; \
  static constexpr bool kHasRowid = true;
// Such a table already lists its key among the columns, so a separate rowid member would give the
// same row id two places to be set.
#define OVRA_DB_NO_ROWID_ static constexpr bool kHasRowid = false;

// ROWID is one of the two member snippets above. Extra declarations come in as variadic arguments
// so that they may contain commas; visit doesn't reach them, so data members added there take no
// part in equality, hash, text or bound values. qHash is defined beside the struct, where
// argument-dependent lookup finds it for QHash.
#define OVRA_DB_COMPANION_IMPL_(Name, ColumnsArray, COLS, ROWID, ...)                                  \
  struct Name {                                                                                        \
    COLS(OVRA_DB_VALUE_FIELD_)                                                                         \
    ROWID                                                                                              \
    __VA_ARGS__                                                                                        \
    static constexpr const char *kTypeName = #Name;                                                    \
    template <class Fn>                                                                                \
    void visit(Fn &&fn) const {                                                                        \
      const auto &columns = ColumnsArray;                                                              \
      size_t index = 0;                                                                                \
      COLS(OVRA_DB_VISIT_)                                                                             \
      (void)index;                                                                                     \
      if constexpr (kHasRowid) ::ovra::db::visitRowid(*this, fn);                                      \
    }                                                                                                  \
    template <class Fn>                                                                                \
    static void visitPair(const Name &a, const Name &b, Fn &&fn) {                                     \
      COLS(OVRA_DB_VISIT_PAIR_)                                                                        \
      if constexpr (kHasRowid) ::ovra::db::visitRowidPair(a, b, fn);                                   \
    }                                                                                                  \
    QString toString() const { return ::ovra::db::recordToString(*this); }                             \
    ::ovra::db::BoundColumns columnValues() const { return ::ovra::db::companionColumnValues(*this); } \
    bool operator==(const Name &other) const { return ::ovra::db::recordsEqual(*this, other); }        \
    size_t hash() const { return ::ovra::db::recordHash(*this); }                                      \
  };                                                                                                   \
  inline size_t qHash(const Name &values, size_t seed = 0) { return ::ovra::db::hashCombine(seed, values.hash()); }

// The value set of a table (a `rowid` member after the columns).
// Extra member declarations (helpers that the table's Part names) may follow the column list.
#define OVRA_DB_COMPANION(Name, ColumnsArray, COLS, ...) \
  OVRA_DB_COMPANION_IMPL_(Name, ColumnsArray, COLS, OVRA_DB_WITH_ROWID_, __VA_ARGS__)
// The value set of a table whose integer auto-increment key is itself the row id.
#define OVRA_DB_COMPANION_NO_ROWID(Name, ColumnsArray, COLS, ...) \
  OVRA_DB_COMPANION_IMPL_(Name, ColumnsArray, COLS, OVRA_DB_NO_ROWID_, __VA_ARGS__)

namespace ovra::db {
// The member is reached through a template parameter on purpose. Written directly inside visit,
// the plain name rowid would be looked up even in the discarded branch, and a value set without
// that member would not compile.
template <class Companion, class Fn>
void visitRowid(const Companion &c, Fn &fn) {
  fn(kRowidColumn, c.rowid);
}
// Same indirection for pairs; through it, two value sets that differ just in their rowid compare
// unequal.
template <class Companion, class Fn>
void visitRowidPair(const Companion &a, const Companion &b, Fn &fn) {
  fn(a.rowid, b.rowid);
}
}  // namespace ovra::db
