#pragma once
// A value as SQLite stores it, and one row of a result.

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace ovra::db {

struct SqlNull {
  bool operator==(const SqlNull &) const = default;
};

// NULL, a 64-bit integer, a double or UTF-8 text: the storage classes the app uses.
using SqlValue = std::variant<SqlNull, qint64, double, QString>;

inline bool isNull(const SqlValue &v) { return std::holds_alternative<SqlNull>(v); }

// One result row: values by result-column name. Rows of one query share the name index.
class ResultRow {
 public:
  using Names = QHash<QString, int>;
  ResultRow() = default;
  ResultRow(std::shared_ptr<const Names> names, std::vector<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // The value under `name`, or nullptr when the result has no such column.
  const SqlValue *find(const QString &name) const {
    if (!names_) return nullptr;
    auto it = names_->constFind(name);
    return it == names_->cend() ? nullptr : &values_[static_cast<size_t>(*it)];
  }
  const SqlValue &at(size_t index) const { return values_.at(index); }
  size_t size() const { return values_.size(); }

 private:
  std::shared_ptr<const Names> names_;
  std::vector<SqlValue> values_;
};

using ResultRows = std::vector<ResultRow>;

}  // namespace ovra::db
