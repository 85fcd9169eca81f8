#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ovra {

// The built-in value of every remote configuration key: the whole configuration until the service or the
// cache speaks, and the base every remote answer is laid over. Key order is the order of the cache form.
class RemoteConfigDefaults {
 public:
  // Built once on first use, shared read-only.
  static const nlohmann::ordered_json &values();

  static QString mtModelVersionKey(const QString &language);
  static QString mtModelUrlKey(const QString &language);
  static QString mtModelSizeKey(const QString &language);
  static QString mtModelSha256Key(const QString &language);
};

}  // namespace ovra
