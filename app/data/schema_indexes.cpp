/*
 * Picks the index name out of a statement with a regular expression that is compiled once and
 * expects upper-case keywords.
 */
#include "app/data/schema_indexes.h"

#include <QRegularExpression>

namespace ovra::db {

QString indexNameOf(const QString &statement) {
  static const QRegularExpression pattern(
      QStringLiteral("INDEX\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z_][A-Za-z0-9_]*)"));
  const QRegularExpressionMatch match = pattern.match(statement);
  return match.hasMatch() ? match.captured(1) : statement;
}

}  // namespace ovra::db
