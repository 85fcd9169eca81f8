#pragma once
// Values bound into an `IN (…)` list go in slices: a list (a torrent's files, a page of hashes) may hold
// more values than one statement may bind.

#include <QStringList>

namespace ovra::db {

inline constexpr qsizetype kInListSlice = 500;

// Calls `each` with consecutive slices of `values`; an empty list calls it never.
template <class Each>
void forEachInListSlice(const QStringList &values, Each &&each) {
  for (qsizetype from = 0; from < values.size(); from += kInListSlice) each(values.mid(from, kInListSlice));
}

}  // namespace ovra::db
