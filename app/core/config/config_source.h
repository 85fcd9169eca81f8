#pragma once

#include <QString>

namespace ovra {

// Where a configuration snapshot came from; logged by name.
enum class ConfigSource { bundled, cache, remote };

inline QString configSourceName(ConfigSource source) {
  switch (source) {
    case ConfigSource::bundled:
      return QStringLiteral("bundled");
    case ConfigSource::cache:
      return QStringLiteral("cache");
    case ConfigSource::remote:
      return QStringLiteral("remote");
  }
  return QStringLiteral("bundled");
}

}  // namespace ovra
