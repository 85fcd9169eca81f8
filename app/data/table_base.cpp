/*
 * Derives SQL text and key lists from a TableSchema and checks bound values against its columns.
 * createStatement and addColumnStatement both use columnDefinition, so a column is described the
 * same way whether its table is created or extended.
 */
#include "app/data/table_base.h"

#include "app/data/core_bridge.h"

namespace ovra::db {

namespace table_detail {
// Quoting lets SQL keywords such as exists serve as column names.
QString quoted(const char *name) { return QLatin1Char('"') + QString::fromUtf8(name) + QLatin1Char('"'); }
QString quotedList(const std::vector<const char *> &names) {
  QStringList parts;
  for (const char *n : names) parts << quoted(n);
  return parts.join(QStringLiteral(", "));
}
// Booleans fall under INTEGER too; columnDefinition adds the check that limits them.
const char *sqlType(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Text:
      return "TEXT";
    case ColumnKind::Real:
      return "REAL";
    default:
      return "INTEGER";
  }
}
}  // namespace table_detail

QStringList TableBase::primaryKey() const {
  QStringList out;
  for (const char *n : schema_->primaryKey) out << QString::fromUtf8(n);
  // An auto-increment key is declared on its column and not in schema_->primaryKey, so it has to
  // be collected separately.
  for (const ColumnDesc &c : columns())
    if (c.autoIncrement) out << QString::fromUtf8(c.name);
  return out;
}

QList<QStringList> TableBase::uniqueKeys() const {
  QList<QStringList> out;
  for (const auto &key : schema_->uniqueKeys) {
    QStringList names;
    for (const char *n : key) names << QString::fromUtf8(n);
    out << names;
  }
  return out;
}

const ColumnDesc *TableBase::column(const QString &sqlName) const {
  for (const ColumnDesc &c : columns())
    if (sqlName == QLatin1String(c.name)) return &c;
  return nullptr;
}

QString TableBase::columnDefinition(const ColumnDesc &column) {
  QString def = table_detail::quoted(column.name) + QLatin1Char(' ') +
                QLatin1String(table_detail::sqlType(column.kind)) +
                (column.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
  if (column.defaultSql) def += QStringLiteral(" DEFAULT ") + QString::fromUtf8(column.defaultSql);
  // A required Boolean "done" with default 0 becomes: "done" INTEGER NOT NULL DEFAULT 0 CHECK
  // ("done" IN (0, 1)).
  if (column.kind == ColumnKind::Boolean)
    def += QStringLiteral(" CHECK (") + table_detail::quoted(column.name) + QStringLiteral(" IN (0, 1))");
  // SQLite accepts AUTOINCREMENT only directly on an INTEGER PRIMARY KEY column, not in a
  // table-level key clause.
  if (column.autoIncrement) def += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
  return def;
}

QString TableBase::createStatement() const {
  QStringList parts;
  bool autoKey = false;
  for (const ColumnDesc &c : columns()) {
    parts << columnDefinition(c);
    autoKey = autoKey || c.autoIncrement;
  }
  // A second PRIMARY KEY clause would make SQLite reject the statement, so the column's own key
  // wins.
  if (!autoKey && !schema_->primaryKey.empty())
    parts << QStringLiteral("PRIMARY KEY (") + table_detail::quotedList(schema_->primaryKey) + QLatin1Char(')');
  for (const auto &key : schema_->uniqueKeys)
    parts << QStringLiteral("UNIQUE (") + table_detail::quotedList(key) + QLatin1Char(')');
  for (const char *constraint : schema_->constraints) parts << QString::fromUtf8(constraint);
  return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table_detail::quoted(schema_->name) + QStringLiteral(" (") +
         parts.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QString TableBase::addColumnStatement(const QString &sqlName) const {
  const ColumnDesc *c = column(sqlName);
  // The dereference below relies on this call throwing.
  if (!c) throwDatabaseError(QStringLiteral("unknown column ") + sqlName + QStringLiteral(" of ") + name());
  return QStringLiteral("ALTER TABLE ") + table_detail::quoted(schema_->name) + QStringLiteral(" ADD COLUMN ") +
         columnDefinition(*c) + QLatin1Char(';');
}

void TableBase::checkIntegrity(const BoundColumns &values, bool inserting, const QString &textForm) const {
  QString lines;
  for (const ColumnDesc &c : columns()) {
    const BoundColumn *bound = nullptr;
    // The name comparison also accepts a descriptor from another array. If a column is bound
    // twice, the last entry is the one checked.
    for (const BoundColumn &b : values)
      if (b.column == &c || qstrcmp(b.column->name, c.name) == 0) bound = &b;
    QString message;
    if (bound) {
      // An explicit NULL in a required column fails for inserts and updates alike. A missing value
      // fails only when inserting, and only if neither a default nor auto-increment can supply it.
      if (isNull(bound->value) && !c.nullable)
        message = QStringLiteral(
            "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
    } else if (inserting && !c.nullable && !c.defaultSql && !c.autoIncrement) {
      message = QStringLiteral("This value was required, but isn't present");
    }
    if (!message.isEmpty())
      lines +=
          QStringLiteral("\u2022 ") + QString::fromUtf8(c.field) + QStringLiteral(": ") + message + QLatin1Char('\n');
  }
  // Thrown after the loop, so one error lists every failing column.
  if (!lines.isEmpty())
    throwDatabaseError(QStringLiteral("Sorry, ") + textForm + QStringLiteral(" cannot be used for that because: \n") +
                       lines);
}

}  // namespace ovra::db
