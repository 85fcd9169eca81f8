#include "app/core/net/api_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "app/core/app_config.h"
#include "app/core/app_error.h"
#include "app/core/failures.h"
#include "app/core/json_decode.h"
#include "app/core/net/auth_refresh_interceptor.h"
#include "app/core/net/connection_slots.h"
#include "app/core/net/http_log_interceptor.h"
#include "app/core/net/request_headers_interceptor.h"
#include "app/core/signal_wait.h"

namespace ovra {

namespace {

// Which part of the exchange the phase timer is guarding.
enum class TransferPhase { connecting, sending, receiving };

bool sameOrigin(const QUrl &a, const QUrl &b) { return ConnectionSlots::originOf(a) == ConnectionSlots::originOf(b); }

// Enough for any sane chain of redirects, few enough to stop a loop quickly.
constexpr int kMaxRedirects = 10;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt opens this many connections per host and queues every request beyond them.
constexpr int kQtConnectionsPerHost = 6;

// A failure of the connection itself (refused, closed, reset, timed out, proxy, a broken framing of the
// body) as opposed to the errors Qt derives from an answer's status code.
bool isTransportError(QNetworkReply::NetworkError error) {
  return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
         error == QNetworkReply::ProtocolFailure;
}

// The answer body as the client sees it: JSON when it parses, else the text, null when empty.
nlohmann::json decodeAnswer(const QByteArray &bytes) {
  if (bytes.trimmed().isEmpty()) return nullptr;
  auto json = decodeJson(std::string_view(bytes.constData(), bytes.size()));
  if (!json.is_discarded()) return json;
  return bytes.toStdString();
}

// Qt does not always report a connection closed in the middle of a body: when it sees the close
// before it has read the last bytes, it takes the close for the end of the body, as if no length had
// been announced. The announced length (absent when Qt decompresses) tells; for a chunked JSON answer
// nothing does but the JSON itself, and a chunked JSON text that breaks off is read as cut short.
bool answerCutShort(const QNetworkReply &reply, const QByteArray &body) {
  const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
  if (announced.isValid()) return announced.toLongLong() > body.size();
  if (!reply.rawHeader("Transfer-Encoding").toLower().contains("chunked")) return false;
  if (!reply.header(QNetworkRequest::ContentTypeHeader).toString().contains(QLatin1String("json"), Qt::CaseInsensitive))
    return false;
  return !body.trimmed().isEmpty() && !nlohmann::json::accept(body.constData(), body.constData() + body.size());
}

HttpFailure::Type failureTypeOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::OperationCanceledError:
      return HttpFailure::Type::cancel;
    case QNetworkReply::TimeoutError:
      return HttpFailure::Type::connectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpFailure::Type::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
      return HttpFailure::Type::connectionError;
    default:
      return HttpFailure::Type::unknown;
  }
}

}  // namespace

ApiClientSettings ApiClientSettings::fromAppConfig(const AppConfig &config) {
  ApiClientSettings settings;
  settings.apiBaseUrl = config.apiBaseUrl;
  settings.connectTimeout = config.connectTimeout;
  settings.sendTimeout = config.sendTimeout;
  settings.receiveTimeout = config.receiveTimeout;
  settings.clientVersion = config.clientVersion;
  settings.httpLogging = config.httpLogging;
  return settings;
}

std::unique_ptr<ApiClient> ApiClient::create(ApiClientSettings settings, AccessTokenReader accessToken,
                                             SessionRefreshBridge *refreshBridge) {
  auto client = std::make_unique<ApiClient>(std::move(settings));
  client->addInterceptor(std::make_unique<RequestHeadersInterceptor>(accessToken, client->settings().clientVersion));
  client->addInterceptor(std::make_unique<AuthRefreshInterceptor>(*client, accessToken, refreshBridge));
  if (client->settings().httpLogging) client->addInterceptor(std::make_unique<HttpLogInterceptor>(*client));
  return client;
}

ApiClient::ApiClient(ApiClientSettings settings)
    : m_settings(std::move(settings)), m_slots(std::make_unique<ConnectionSlots>(kQtConnectionsPerHost)) {
  // Our own phase timers replace Qt's transfer time-out, which only measures inactivity.
  m_network.setTransferTimeout(0);
  // Redirects are followed by transfer(), each as a request of its own: when Qt follows one under the
  // user-verified policy, it also sends the original request again on the kept-alive connection, and
  // the answer to that second copy can land in front of the final answer's body.
  m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() = default;

void ApiClient::addInterceptor(std::unique_ptr<ApiInterceptor> interceptor) {
  m_interceptors.push_back(std::move(interceptor));
}

QUrl ApiClient::urlFor(const ApiRequest &request) const {
  QUrl url(m_settings.apiBaseUrl + request.path);
  if (!request.query.isEmpty()) url.setQuery(request.query);
  return url;
}

QCoro::Task<ApiResponse> ApiClient::dispatch(ApiRequest request) {
  for (auto &interceptor : m_interceptors) co_await interceptor->onRequest(request);

  // The client may go while a request is on the wire (its replies go with its network manager); its
  // interceptors go with it, so from then on the outcome is handed on untouched.
  const std::weak_ptr<const bool> alive = m_lifetime;
  std::exception_ptr failure;
  std::optional<ApiResponse> response;
  try {
    response = co_await transfer(request);
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    if (alive.expired()) co_return *response;
    for (auto &interceptor : m_interceptors) interceptor->onResponse(request, *response);
    co_return *response;
  }
  for (std::size_t i = 0; !alive.expired() && i < m_interceptors.size(); ++i) {
    auto resolved = co_await m_interceptors[i]->onError(request, failure);
    if (resolved) co_return *resolved;
  }
  std::rethrow_exception(failure);
}

QCoro::Task<ApiResponse> ApiClient::transfer(const ApiRequest &request) {
  const QUrl origin = urlFor(request);

  // Requests beyond what Qt runs at once wait here, untimed: the phase timers measure only the
  // request's own connection and exchange. Redirects stay within the origin, so one slot covers them.
  const std::unique_ptr<ConnectionTicket> ticket = m_slots->enter(origin);
  if (ticket->isWaiting()) {
    if (request.cancelToken && request.cancelToken->isCancelled())
      ticket->withdraw();
    else if (request.cancelToken)
      QObject::connect(request.cancelToken.get(), &ApiCancelToken::cancelled, ticket.get(),
                       &ConnectionTicket::withdraw);
  }
  if (ticket->isWaiting()) co_await nextSignal(ticket.get(), &ConnectionTicket::decided);
  if (!ticket->isAdmitted()) throw HttpFailure(HttpFailure::Type::cancel, QStringLiteral("请求已取消"));

  QUrl url = origin;
  QByteArray method = request.method;
  QByteArray payload = request.body ? QByteArray::fromStdString(request.body->dump()) : QByteArray();
  for (int redirects = 0;; ++redirects) {
    const Hop hop = co_await exchange(request, url, method, payload);
    if (!hop.redirect.isValid()) co_return hop.response;
    if (!sameOrigin(origin, hop.redirect))
      throw HttpFailure(HttpFailure::Type::unknown, QStringLiteral("拒绝跳转到其他来源"));
    if (redirects >= kMaxRedirects) throw HttpFailure(HttpFailure::Type::unknown, QStringLiteral("跳转次数过多"));
    // As browsers do: a 303 always, and a 301 or 302 after a POST, continue as a GET without the body;
    // 307 and 308 repeat the request as it was.
    const int status = hop.response.status;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      payload.clear();
    }
    url = hop.redirect;
  }
}

QCoro::Task<ApiClient::Hop> ApiClient::exchange(const ApiRequest &request, const QUrl &url, const QByteArray &method,
                                                const QByteArray &payload) {
  QNetworkRequest networkRequest(url);
  networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  for (const auto &[name, value] : request.headers) networkRequest.setRawHeader(name, value);
  // The dedicated calls matter: Qt reports requestSent (the end of the connect and send phases) only
  // for them, not for a custom verb without a body.
  QNetworkReply *started = nullptr;
  if (method == "GET")
    started = m_network.get(networkRequest);
  else if (method == "DELETE" && payload.isEmpty())
    started = m_network.deleteResource(networkRequest);
  else if (method == "POST")
    started = m_network.post(networkRequest, payload);
  else if (method == "PUT")
    started = m_network.put(networkRequest, payload);
  else
    started = m_network.sendCustomRequest(networkRequest, method, payload);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(started, [](QNetworkReply *r) { r->deleteLater(); });
  // Without a body Qt never says when the request went out; then one limit covers connecting and the
  // answer together.
  const bool sentIsReported = method == "GET" || method == "DELETE" || !payload.isEmpty();

  QTimer phaseTimer;
  phaseTimer.setSingleShot(true);
  TransferPhase phase = TransferPhase::connecting;
  std::optional<TransferPhase> timedOut;
  bool cancelledByCaller = false;
  const auto receiveLimit = request.receiveTimeout.value_or(m_settings.receiveTimeout);

  QNetworkReply *raw = reply.get();
  QObject::connect(&phaseTimer, &QTimer::timeout, raw, [&, raw] {
    timedOut = phase;
    raw->abort();
  });
  QObject::connect(raw, &QNetworkReply::uploadProgress, &phaseTimer, [&](qint64 sent, qint64) {
    if (phase == TransferPhase::connecting && sent > 0 && !payload.isEmpty()) {
      phase = TransferPhase::sending;
      phaseTimer.start(m_settings.sendTimeout);
    }
  });
  QObject::connect(raw, &QNetworkReply::requestSent, &phaseTimer, [&] {
    phase = TransferPhase::receiving;
    phaseTimer.start(receiveLimit);
  });
  QMetaObject::Connection cancelConnection;
  const auto dropCancel = qScopeGuard([&cancelConnection] { QObject::disconnect(cancelConnection); });
  if (request.cancelToken) {
    if (request.cancelToken->isCancelled()) {
      cancelledByCaller = true;
      raw->abort();
    }
    // Bound to the reply: when its network manager goes away first, the reply goes with it (the wait
    // then ends empty, see below), and a later cancel must not reach the deleted reply.
    cancelConnection = QObject::connect(request.cancelToken.get(), &ApiCancelToken::cancelled, raw, [&, raw] {
      cancelledByCaller = true;
      raw->abort();
    });
  }
  if (sentIsReported) {
    phaseTimer.start(m_settings.connectTimeout);
  } else {
    phase = TransferPhase::receiving;
    phaseTimer.start(m_settings.connectTimeout + receiveLimit);
  }

  const QPointer<QNetworkReply> alive(raw);
  if (!raw->isFinished()) co_await nextSignal(raw, &QNetworkReply::finished);
  if (!alive) {
    // The client went meanwhile, and with its network manager the reply: nothing of either may be
    // touched now, the deleter included.
    (void)reply.release();
    throw HttpFailure(HttpFailure::Type::cancel, QStringLiteral("请求已取消"));
  }
  phaseTimer.stop();
  QObject::disconnect(raw, nullptr, &phaseTimer, nullptr);

  // A connection that failed after the status line (closed before the announced length or the last
  // chunk) leaves a partial body: that is no answer at all, whatever the status said.
  const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (statusAttribute.isValid() && !isTransportError(raw->error()) && !timedOut && !cancelledByCaller) {
    const int status = statusAttribute.toInt();
    const QVariant location = raw->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (isRedirect(status) && location.isValid())
      co_return Hop{ApiResponse{status, nullptr}, raw->url().resolved(location.toUrl())};
    const QByteArray bytes = raw->readAll();
    if (answerCutShort(*raw, bytes))
      throw HttpFailure(HttpFailure::Type::connectionError, QStringLiteral("连接在响应完成前中断"));
    const nlohmann::json body = decodeAnswer(bytes);
    if (status >= 400)
      throw HttpFailure(HttpFailure::Type::badResponse, QStringLiteral("HTTP %1").arg(status), status, body);
    co_return Hop{ApiResponse{status, body}, QUrl()};
  }

  if (timedOut) {
    switch (*timedOut) {
      case TransferPhase::connecting:
        throw HttpFailure(HttpFailure::Type::connectionTimeout, QStringLiteral("连接超时"));
      case TransferPhase::sending:
        throw HttpFailure(HttpFailure::Type::sendTimeout, QStringLiteral("发送超时"));
      case TransferPhase::receiving:
        throw HttpFailure(HttpFailure::Type::receiveTimeout, QStringLiteral("接收超时"));
    }
  }
  if (cancelledByCaller) throw HttpFailure(HttpFailure::Type::cancel, QStringLiteral("请求已取消"));
  throw HttpFailure(failureTypeOf(raw->error()), raw->errorString());
}

nlohmann::json ApiClient::normalizeBody(const nlohmann::json &body) {
  if (body.is_null() || body.is_object() || body.is_array()) return body;
  if (body.is_string()) {
    const QByteArray text = QByteArray::fromStdString(body.get<std::string>()).trimmed();
    if (text.isEmpty()) return nullptr;
    auto parsed = decodeJson(std::string_view(text.constData(), text.size()));
    if (parsed.is_discarded()) throw FormatError(QStringLiteral("响应不是有效的 JSON"));
    return parsed;
  }
  return body;
}

AppErrorPtr ApiClient::failed(const QString &path, std::exception_ptr failure) const {
  AppErrorPtr error = AppError::from(failure);
  m_log.debug(QStringLiteral("request failed"), JsonMap{{"path", path}, {"code", error->wireCode()}});
  return error;
}

QCoro::Task<nlohmann::json> ApiClient::sendForObject(ApiRequest request) {
  const QString path = request.path;
  const std::weak_ptr<const bool> alive = m_lifetime;
  std::exception_ptr failure;
  nlohmann::json result;
  try {
    const ApiResponse response = co_await dispatch(std::move(request));
    nlohmann::json body = normalizeBody(response.body);
    if (body.is_null()) body = nlohmann::json::object();
    if (!body.is_object())
      throw ApiError(AppErrorCode::serverError, QStringLiteral("响应结构不是对象：") + path, std::nullopt, std::nullopt,
                     JsonMap{{"path", path}});
    result = std::move(body);
  } catch (...) {
    failure = std::current_exception();
  }
  // A client gone meanwhile has no log left to write to.
  if (failure) (alive.expired() ? AppError::from(failure) : failed(path, failure))->raise();
  co_return result;
}

QCoro::Task<std::vector<nlohmann::json>> ApiClient::sendForList(ApiRequest request) {
  const QString path = request.path;
  const std::weak_ptr<const bool> alive = m_lifetime;
  std::exception_ptr failure;
  std::vector<nlohmann::json> result;
  try {
    const ApiResponse response = co_await dispatch(std::move(request));
    const nlohmann::json body = normalizeBody(response.body);
    if (!body.is_null()) {
      if (!body.is_array())
        throw ApiError(AppErrorCode::serverError, QStringLiteral("响应结构不是数组：") + path, std::nullopt,
                       std::nullopt, JsonMap{{"path", path}});
      for (const auto &element : body) {
        if (element.is_object()) result.push_back(element);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A client gone meanwhile has no log left to write to.
  if (failure) (alive.expired() ? AppError::from(failure) : failed(path, failure))->raise();
  co_return result;
}

QCoro::Task<nlohmann::json> ApiClient::get(QString path, QUrlQuery query,
                                           std::optional<std::chrono::milliseconds> timeout, bool expectNotFound) {
  ApiRequest request;
  request.method = "GET";
  request.path = std::move(path);
  request.query = std::move(query);
  request.receiveTimeout = timeout;
  if (expectNotFound) request.extras["x-expect-not-found"] = true;
  return sendForObject(std::move(request));
}

QCoro::Task<nlohmann::json> ApiClient::post(QString path, std::optional<nlohmann::ordered_json> body) {
  ApiRequest request;
  request.method = "POST";
  request.path = std::move(path);
  request.body = std::move(body);
  return sendForObject(std::move(request));
}

QCoro::Task<nlohmann::json> ApiClient::put(QString path, std::optional<nlohmann::ordered_json> body) {
  ApiRequest request;
  request.method = "PUT";
  request.path = std::move(path);
  request.body = std::move(body);
  return sendForObject(std::move(request));
}

QCoro::Task<nlohmann::json> ApiClient::del(QString path) {
  ApiRequest request;
  request.method = "DELETE";
  request.path = std::move(path);
  return sendForObject(std::move(request));
}

QCoro::Task<std::vector<nlohmann::json>> ApiClient::getList(QString path, QUrlQuery query) {
  ApiRequest request;
  request.method = "GET";
  request.path = std::move(path);
  request.query = std::move(query);
  return sendForList(std::move(request));
}

}  // namespace ovra
