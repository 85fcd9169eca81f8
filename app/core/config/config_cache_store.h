#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ovra {

// The one row of the configuration cache ("client"). The repository reads and writes it through this
// interface so that the database access object can be swapped in without touching the repository.
struct ConfigCacheRow {
  qint64 version = 0;
  QString payloadJson;
  QDateTime updatedAt;
};

class ConfigCacheStore {
 public:
  virtual ~ConfigCacheStore() = default;
  // Throws DatabaseError (or anything) on failure.
  virtual QCoro::Task<std::optional<ConfigCacheRow>> readClientRow() = 0;
  virtual QCoro::Task<> writeClientRow(ConfigCacheRow row) = 0;
};

// The cache in memory, for tests and for runs without a database.
class MemoryConfigCacheStore final : public ConfigCacheStore {
 public:
  QCoro::Task<std::optional<ConfigCacheRow>> readClientRow() override {
    if (failing) throw std::runtime_error("config cache unavailable");
    co_return std::optional<ConfigCacheRow>(row);  // a copy: g++ 12 moves from a member named in co_return
  }
  QCoro::Task<> writeClientRow(ConfigCacheRow value) override {
    if (failing) throw std::runtime_error("config cache unavailable");
    row = std::move(value);
    ++writes;
    co_return;
  }

  std::optional<ConfigCacheRow> row;
  bool failing = false;
  int writes = 0;
};

}  // namespace ovra
