#pragma once
// Readable Qt texts in test failures: a QString as its text in quotes, a QStringList as its items joined
// by " | ", instead of a dump of their bytes.

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os) {
  *os << list.join(QStringLiteral(" | ")).toStdString();
}
