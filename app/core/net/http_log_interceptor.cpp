/*
 * Writes one log entry when a request starts and one when it ends in a response or a failure.
 * onRequest stores the start time in the request's own extras, and the two end methods read it
 * back through elapsedMs, so concurrent requests share no timing state. Failures are only observed
 * here and pass on unchanged.
 */
#include "app/core/net/http_log_interceptor.h"

#include <cmath>

#include "app/core/clock.h"
#include "app/core/failures.h"

namespace ovra {

// m_clock is a reference, so a clock passed in must outlive the interceptor; null selects the
// system clock.
HttpLogInterceptor::HttpLogInterceptor(ApiClient &client, const Clock *clock)
    : m_client(client), m_clock(clock ? *clock : Clock::system()) {}

qint64 HttpLogInterceptor::elapsedMs(const ApiRequest &request) const {
  const auto it = request.extras.find("x-request-start");
  // Without a start mark from onRequest the duration is given as 0.
  if (it == request.extras.end() || !it->is_number_integer()) return 0;
  const qint64 start = it->get<qint64>();
  // Microseconds become milliseconds, rounded to the nearest: 1499 gives 1 and 1500 gives 2.
  return qint64(std::llround(double(m_clock.now().micros - start) / 1000.0));
}

QString HttpLogInterceptor::failureTypeName(int type) {
  switch (HttpFailure::Type(type)) {
    case HttpFailure::Type::connectionTimeout:
      return QStringLiteral("connectionTimeout");
    case HttpFailure::Type::sendTimeout:
      return QStringLiteral("sendTimeout");
    case HttpFailure::Type::receiveTimeout:
      return QStringLiteral("receiveTimeout");
    case HttpFailure::Type::badCertificate:
      return QStringLiteral("badCertificate");
    case HttpFailure::Type::badResponse:
      return QStringLiteral("badResponse");
    case HttpFailure::Type::cancel:
      return QStringLiteral("cancel");
    case HttpFailure::Type::connectionError:
      return QStringLiteral("connectionError");
    case HttpFailure::Type::unknown:
      return QStringLiteral("unknown");
  }
  // Reached when the int matches none of the enumerators.
  return QStringLiteral("unknown");
}

QCoro::Task<> HttpLogInterceptor::onRequest(ApiRequest &request) {
  request.extras["x-request-start"] = m_clock.now().micros;
  JsonMap query = JsonMap::object();
  // A name that occurs twice keeps its last value, since each assignment replaces the one before.
  for (const auto &[name, value] : request.query.queryItems(QUrl::FullyDecoded))
    query[name.toStdString()] = value.toStdString();
  m_client.logger().debug(QStringLiteral("→ ") + QString::fromLatin1(request.method) + QLatin1Char(' ') +
                              m_client.urlFor(request).toString(),
                          JsonMap{{"query", query}});
  co_return;
}

void HttpLogInterceptor::onResponse(const ApiRequest &request, const ApiResponse &response) {
  m_client.logger().debug(QStringLiteral("← %1 ").arg(response.status) + m_client.urlFor(request).toString(),
                          JsonMap{{"costMs", elapsedMs(request)}});
}

QCoro::Task<std::optional<ApiResponse>> HttpLogInterceptor::onError(ApiRequest &request, std::exception_ptr &failure) {
  const QString line = QString::fromLatin1(request.method) + QLatin1Char(' ') + m_client.urlFor(request).toString();
  std::optional<int> status;
  QString type = QStringLiteral("unknown");
  // Rethrowing gives access to the exception behind the pointer. Anything but an HttpFailure keeps
  // an empty status and the type "unknown".
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure &http) {
    status = http.status();
    type = failureTypeName(int(http.type()));
  } catch (...) {
  }
  // A request marked as possibly not found logs its 404 at debug level instead of as a warning.
  if (status == 404 && request.extraIsTrue("x-expect-not-found")) {
    m_client.logger().debug(QStringLiteral("○ ") + line + QStringLiteral(" (404 未命中)"),
                            JsonMap{{"status", 404}, {"costMs", elapsedMs(request)}});
  } else {
    m_client.logger().warning(
        QStringLiteral("✗ ") + line,
        JsonMap{{"status", status ? JsonMap(*status) : JsonMap()}, {"type", type}, {"costMs", elapsedMs(request)}},
        failure);
  }
  co_return std::nullopt;
}

}  // namespace ovra
