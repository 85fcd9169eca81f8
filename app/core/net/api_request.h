#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/json_qt.h"

namespace ovra {

// Lets a caller abort requests it started; the aborted call fails with the kind cancelled.
class ApiCancelToken : public QObject {
  Q_OBJECT
 public:
  void cancel() {
    m_cancelled = true;
    emit cancelled();
  }
  bool isCancelled() const { return m_cancelled; }
 Q_SIGNALS:
  void cancelled();

 private:
  bool m_cancelled = false;
};

// One request as the interceptors see it; they may change headers and extras in place.
struct ApiRequest {
  QByteArray method;  // "GET", "POST", "PUT", "DELETE"
  QString path;       // relative to the base URL, starting with "/"
  QUrlQuery query;
  std::optional<nlohmann::ordered_json> body;
  std::map<QByteArray, QByteArray> headers;
  std::optional<std::chrono::milliseconds> receiveTimeout;  // replaces the client's for this request
  JsonMap extras = JsonMap::object();                       // "x-expect-not-found", "qm.authRetried", "x-request-start"
  std::shared_ptr<ApiCancelToken> cancelToken;

  bool extraIsTrue(const char *key) const {
    const auto it = extras.find(key);
    return it != extras.end() && it->is_boolean() && it->get<bool>();
  }
};

// An answer with a status below 400 (3xx included). body is the decoded JSON, or the text when the
// answer was not JSON, or null when there was none.
struct ApiResponse {
  int status = 0;
  nlohmann::json body;
};

}  // namespace ovra
