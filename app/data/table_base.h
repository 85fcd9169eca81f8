#pragma once
// The table class shared by every table: name and alias, columns, keys, the statements derived from
// the declaration (CREATE TABLE, ADD COLUMN) and the insert check that runs before any write.

#include "app/data/column.h"

#include <QStringList>
#include <span>
#include <typeinfo>
#include <vector>

namespace ovra::db {

class AppDatabase;

struct TableSchema {
  const char *name;
  std::span<const ColumnDesc> columns;
  std::vector<const char *> primaryKey;               // empty when a column is PRIMARY KEY AUTOINCREMENT
  std::vector<std::vector<const char *>> uniqueKeys;  // UNIQUE (...) column sets
  std::vector<const char *> constraints;              // further table constraints as SQL text
  std::vector<const char *> parents;                  // tables referenced by a cascading foreign key
};

class TableBase {
 public:
  TableBase(AppDatabase *db, const TableSchema &schema, QString alias = {})
      : db_(db), schema_(&schema), alias_(std::move(alias)) {}
  virtual ~TableBase() = default;

  QString name() const { return QString::fromUtf8(schema_->name); }
  const QString &alias() const { return alias_; }
  QString aliasedName() const { return alias_.isEmpty() ? name() : alias_; }
  std::span<const ColumnDesc> columns() const { return schema_->columns; }
  const TableSchema &schema() const { return *schema_; }
  QStringList primaryKey() const;
  QList<QStringList> uniqueKeys() const;
  AppDatabase *database() const { return db_; }
  const ColumnDesc *column(const QString &sqlName) const;

  // CREATE TABLE IF NOT EXISTS "t" (...); from the declaration.
  QString createStatement() const;
  // ALTER TABLE "t" ADD COLUMN <definition>; for one declared column.
  QString addColumnStatement(const QString &sqlName) const;
  static QString columnDefinition(const ColumnDesc &column);

  // Throws the database error with one line per failed column; `textForm` names what was refused.
  void checkIntegrity(const BoundColumns &values, bool inserting, const QString &textForm) const;

  bool operator==(const TableBase &other) const {
    return typeid(*this) == typeid(other) && aliasedName() == other.aliasedName();
  }
  size_t hash() const { return hashCombine(::qHash(aliasedName()), ::qHash(name())); }

 private:
  AppDatabase *db_;
  const TableSchema *schema_;
  QString alias_;
};

// A table bound to its row record (and value set, where the table has one).
template <class RowT, class CompanionT = void>
class Table : public TableBase {
 public:
  using Row = RowT;
  using Companion = CompanionT;
  using TableBase::TableBase;

  Row mapRow(const ResultRow &row, const QString &prefix = {}) const { return Row::mapRow(row, prefix); }

  template <class Values>
  void checkIntegrity(const Values &values, bool inserting) const {
    TableBase::checkIntegrity(values.columnValues(), inserting, values.toString());
  }
};

}  // namespace ovra::db

// A table class over a schema: `ovra::db::UsersTable` with its row and value set types.
#define OVRA_DB_TABLE_CLASS(ClassName, RowType, CompanionType, SchemaObject)                                           \
  class ClassName final : public ::ovra::db::Table<RowType, CompanionType> {                                           \
   public:                                                                                                             \
    explicit ClassName(::ovra::db::AppDatabase *db, QString alias = {}) : Table(db, SchemaObject, std::move(alias)) {} \
    ClassName createAlias(const QString &alias) const { return ClassName(database(), alias); }                         \
    static const ::ovra::db::TableSchema &tableSchema() { return SchemaObject; }                                       \
  };
