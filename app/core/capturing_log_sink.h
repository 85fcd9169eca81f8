#pragma once

#include "app/core/app_logger.h"

#include <QString>

#include <mutex>
#include <vector>

namespace ovra {

// An output that keeps every record it is given, for tests of what a service logs.
class CapturingLogSink final : public LogSink {
 public:
  void write(const LogRecord &record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The records with this message (and tag, when one is given).
  std::vector<LogRecord> find(const QString &message, const QString &tag = {}) const {
    std::vector<LogRecord> out;
    std::lock_guard lock(mutex_);
    for (const LogRecord &record : records_) {
      if (record.message == message && (tag.isEmpty() || record.tag == tag)) {
        out.push_back(record);
      }
    }
    return out;
  }
  bool contains(const QString &message) const { return !find(message).empty(); }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace ovra
