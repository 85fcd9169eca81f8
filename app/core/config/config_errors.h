#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include "app/core/app_error.h"

namespace ovra {

// The error of a configuration key that is missing or of an unusable type (getInt/getBool without a
// fallback): kind configMissing, not retryable, details {"key", "value"}.
inline ConfigError configMissingError(const QString &key, const nlohmann::ordered_json &value) {
  JsonMap details = JsonMap::object();
  details["key"] = key.toStdString();
  details["value"] = value;
  return ConfigError(AppErrorCode::configMissing, QStringLiteral("配置项缺失或类型不正确：") + key, std::move(details));
}

}  // namespace ovra
