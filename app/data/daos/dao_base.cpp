/*
 * Builds the two halves of an IN list, the marks and their bound values, whose counts must agree
 * in a statement.
 */
#include "app/data/daos/dao_base.h"

namespace ovra::db {

QString placeholders(qsizetype count) {
  QStringList marks;
  for (qsizetype i = 0; i < count; ++i) marks << QStringLiteral("?");
  return marks.join(QStringLiteral(", "));
}

SqlParams textParams(const QStringList &values) {
  SqlParams out;
  out.reserve(static_cast<size_t>(values.size()));
  for (const QString &v : values) out.emplace_back(v);
  return out;
}

}  // namespace ovra::db
