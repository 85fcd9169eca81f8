#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ovra {

// The service's answer to one batch. Only accepted and duplicated matter to us: both mean "stored".
struct EventUploadResponse {
  int accepted = 0;
  int duplicated = 0;
  int rejected = 0;
  bool collected = true;

  static EventUploadResponse fromJson(const nlohmann::json &body);
  bool operator==(const EventUploadResponse &) const = default;
};

enum class BatchUploadStatus { skipped, empty, uploaded, failed };

QString toString(BatchUploadStatus status);

// The outcome of one upload pass; callers ignore it, tests and the benchmark read it.
struct BatchUploadResult {
  BatchUploadStatus status = BatchUploadStatus::skipped;
  int uploaded = 0;
  int accepted = 0;
  int failed = 0;
  int dropped = 0;

  static BatchUploadResult of(BatchUploadStatus status) { return {status, 0, 0, 0, 0}; }
  bool operator==(const BatchUploadResult &) const = default;
};

}  // namespace ovra
