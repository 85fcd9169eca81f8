/*
 * Answers HTTP requests from scripted replies first and from registered handlers second, and keeps
 * a log of what arrived. Each request is turned into a FakeRequest, dispatched to get a reply,
 * logged, and then written to the socket at once or after a delay. Scripts and routes share one
 * kind of key, the upper-case method with the full path, so a script can stand in front of a route
 * or answer a path that has none. Handlers work on the one state object held by the service, so a
 * change made by one request is seen by the next.
 */
#include "support/fake_service/fake_service.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace ovra::testing {

// Parsing is told not to throw: a malformed body gives a discarded value, for which is_object() is
// false, so handlers test the type before reading fields.
nlohmann::json FakeRequest::json() const {
  return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false, false);
}

FakeReply FakeReply::json(int status, const nlohmann::json &body) {
  FakeReply reply;
  reply.status = status;
  reply.body = QByteArray::fromStdString(body.dump());
  return reply;
}

FakeReply FakeReply::text(int status, const QByteArray &body, const QByteArray &contentType) {
  FakeReply reply;
  reply.status = status;
  reply.body = body;
  reply.contentType = contentType;
  return reply;
}

FakeReply FakeReply::dropped(int delayMs) {
  FakeReply reply;
  reply.drop = true;
  reply.delayMs = delayMs;
  return reply;
}

FakeReply FakeReply::redirect(int status, const QString &location) {
  FakeReply reply;
  reply.status = status;
  // With the type cleared, send leaves out the Content-Type header, and the empty body goes out
  // with length 0.
  reply.contentType.clear();
  reply.headers.append({"Location", location.toUtf8()});
  return reply;
}

// Changes a copy, so one prepared reply can be scripted both with and without a delay.
FakeReply FakeReply::delayed(int ms) const {
  FakeReply copy = *this;
  copy.delayMs = ms;
  return copy;
}

FakeService::FakeService(FakeServiceState state, QObject *parent)
    : QAbstractHttpServer(parent), m_state(std::move(state)) {
  installDefaultEndpoints(*this);
}

quint16 FakeService::start(quint16 port) {
  m_port = listen(QHostAddress::LocalHost, port);
  return m_port;
}

// Port 0 appears in the address until start has succeeded, so ask for it afterwards.
QString FakeService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QString FakeService::apiBaseUrl() const { return origin() + QLatin1String(kApiPrefix); }

void FakeService::route(const QByteArray &method, const QString &apiPath, FakeHandler handler) {
  routeRaw(method, QLatin1String(kApiPrefix) + apiPath, std::move(handler));
}

void FakeService::routeRaw(const QByteArray &method, const QString &fullPath, FakeHandler handler) {
  // Assignment replaces an existing handler, so a test can override a default endpoint by routing
  // the same method and path again.
  m_routes[{method.toUpper(), fullPath}] = std::move(handler);
}

void FakeService::script(const QByteArray &method, const QString &apiPath, FakeReply reply, int times) {
  // Scripts for one endpoint queue up: a reply scripted with times 2 and then another with times 1
  // answer requests one and two, then request three. An entry that never runs out holds back those
  // behind it until clearScripts.
  m_scripts[{method.toUpper(), QLatin1String(kApiPrefix) + apiPath}].append({std::move(reply), times});
}

void FakeService::clearScripts() { m_scripts.clear(); }

// Compares the concrete decoded path whatever the method, so a pattern such as "/resources/:id"
// finds nothing here. An empty path returns the whole log.
QList<FakeRequest> FakeService::received(const QString &apiPath) const {
  if (apiPath.isEmpty()) return m_received;
  QList<FakeRequest> matching;
  const QString full = QLatin1String(kApiPrefix) + apiPath;
  for (const auto &request : m_received) {
    if (request.path == full) matching.append(request);
  }
  return matching;
}

int FakeService::count(const QByteArray &method, const QString &apiPath) const {
  int n = 0;
  for (const auto &request : received(apiPath)) n += request.method == method.toUpper() ? 1 : 0;
  return n;
}

namespace {

// A pattern's segments against a path's encoded segments; parameters are decoded once matched.
bool matchSegments(const QString &pattern, const QString &encodedPath, QHash<QString, QString> &params) {
  // The path is split while still encoded, so an escaped slash stays inside its segment:
  // "/resources/a%2Fb" matches "/resources/:id" with id "a/b". The caller's params are replaced
  // only on a full match.
  const QStringList want = pattern.split(u'/');
  const QStringList have = encodedPath.split(u'/');
  if (want.size() != have.size()) return false;
  QHash<QString, QString> found;
  for (qsizetype i = 0; i < want.size(); ++i) {
    if (want[i].startsWith(u':')) {
      if (have[i].isEmpty()) return false;
      found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
    } else if (want[i] != QUrl::fromPercentEncoding(have[i].toUtf8())) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

}  // namespace

QString FakeService::matchPattern(FakeRequest &request) const {
  const QString encoded = request.encodedPath.isEmpty() ? request.path : request.encodedPath;
  QString best;
  // The route's method is ignored, so a POST to a pattern registered only for GET is still found,
  // and dispatch can answer 405 instead of 404. Among several matching patterns, map order
  // decides: by method, then by path.
  for (const auto &[routeKey, handler] : m_routes) {
    const QString &pattern = routeKey.second;
    if (!pattern.contains(QLatin1String("/:")) || pattern == best) continue;
    QHash<QString, QString> params;
    if (matchSegments(pattern, encoded, params)) {
      best = pattern;
      request.params = std::move(params);
      break;
    }
  }
  return best;
}

FakeReply FakeService::dispatch(FakeRequest &request) {
  bool known = false;
  for (const auto &[routeKey, handler] : m_routes) known = known || routeKey.second == request.path;
  // An exact route wins; else the first parameterised route whose segments match.
  const QString routePath = known ? request.path : matchPattern(request);
  // A script for the concrete path is tried before one for the pattern, and the concrete path is
  // tried even when no route matches it.
  for (const QString &path : {request.path, routePath}) {
    if (path.isEmpty()) continue;
    if (auto it = m_scripts.find({request.method, path}); it != m_scripts.end() && !it->second.isEmpty()) {
      Scripted &next = it->second.front();
      // The reply is copied before the entry may be removed, since removal destroys the entry that
      // next refers to.
      FakeReply reply = next.reply;
      if (next.remaining > 0 && --next.remaining == 0) it->second.removeFirst();
      return reply;
    }
  }
  if (routePath.isEmpty()) return FakeReply::json(404, {{"message", "not found"}, {"code", "NOT_FOUND"}});
  if (auto it = m_routes.find({request.method, routePath}); it != m_routes.end()) return it->second(request, m_state);
  return FakeReply::json(405, {{"message", "method not allowed"}, {"code", "METHOD_NOT_ALLOWED"}});
}

bool FakeService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
  FakeRequest recorded;
  const QMetaEnum methods = QMetaEnum::fromType<QHttpServerRequest::Method>();
  // Qt's enum key is mixed case, as in "Get", while the route and script keys are upper case.
  recorded.method = QByteArray(methods.valueToKey(int(request.method()))).toUpper();
  recorded.path = request.url().path();
  recorded.encodedPath = request.url().path(QUrl::FullyEncoded);
  recorded.query = request.query();
  // A header sent twice keeps its last value only.
  for (const auto &[name, value] : request.headers()) recorded.headers.insert(name.toLower(), value);
  recorded.body = request.body();
  const FakeReply reply = dispatch(recorded);
  // Logged after dispatch, so the entry includes the path parameters, but before sending, so
  // delayed and dropped requests are counted too.
  m_received.append(recorded);
  emit requestHandled();
  if (reply.delayMs <= 0) {
    send(socket, reply);
  } else {
    // The socket is the timer's context: a client that gave up meanwhile cancels the answer.
    QTimer::singleShot(reply.delayMs, socket, [socket, reply] { send(socket, reply); });
  }
  // Tells Qt the request was taken care of, even when the answer is still waiting on its timer;
  // missingHandler is not called.
  return true;
}

void FakeService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
  send(socket, FakeReply::json(404, {{"message", "not found"}}));
}

void FakeService::send(QTcpSocket *socket, const FakeReply &reply) {
  if (reply.drop) {
    // Closes without sending a status line, so the client sees a connection failure and not an
    // HTTP error.
    socket->abort();
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\n";
  if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
  if (reply.withoutLength)
    head += "Connection: close\r\n";
  else
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  for (const auto &[name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  socket->write(head + reply.body);
  // Pending bytes are written before the socket closes, and that close marks the end of the body.
  if (reply.withoutLength) socket->disconnectFromHost();
}

}  // namespace ovra::testing
