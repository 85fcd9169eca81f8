#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/fake_service/fake_service_state.h"

namespace ovra::testing {

// One request as the fake service received it.
struct FakeRequest {
  QByteArray method;    // "GET", "POST", ...
  QString path;         // the full URL path, "/api/v1/config"
  QString encodedPath;  // the same, percent-escapes kept (segments split safely)
  QUrlQuery query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;

  QHash<QString, QString> params;  // path parameters of a route such as "/resources/:id", decoded

  QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
  QString param(const QString &name) const { return params.value(name); }
  // The body decoded as JSON; a body that is not JSON gives null.
  nlohmann::json json() const;
};

// What the fake service answers. A test scripts these to play failures of the real service.
struct FakeReply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  QList<std::pair<QByteArray, QByteArray>> headers;
  int delayMs = 0;             // answer only after this long
  bool drop = false;           // close the connection without any answer (after delayMs)
  bool withoutLength = false;  // no Content-Length: the body ends when the connection closes

  static FakeReply json(int status, const nlohmann::json &body);
  static FakeReply text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
  static FakeReply dropped(int delayMs = 0);
  static FakeReply redirect(int status, const QString &location);
  FakeReply delayed(int ms) const;
};

class FakeService;
using FakeHandler = std::function<FakeReply(const FakeRequest &, FakeServiceState &)>;

// A real HTTP/1.1 server on 127.0.0.1 playing the remote service. Every endpoint has a default behaviour
// backed by FakeServiceState; a test can put scripted replies in front of it for the next N requests.
// A known path asked with the wrong method answers 405, an unknown path 404.
class FakeService : public QAbstractHttpServer {
  Q_OBJECT

 public:
  static constexpr const char *kApiPrefix = "/api/v1";

  explicit FakeService(FakeServiceState state = {}, QObject *parent = nullptr);

  // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 when listening failed.
  quint16 start(quint16 port = 0);
  quint16 port() const { return m_port; }
  QString origin() const;      // "http://127.0.0.1:<port>"
  QString apiBaseUrl() const;  // origin + "/api/v1"

  // Endpoint paths are given under the API prefix ("/config"); routeRaw takes a full path. A segment
  // written ":name" matches any one non-empty segment and hands it to the handler as a parameter;
  // an exact route wins over a parameterised one.
  void route(const QByteArray &method, const QString &apiPath, FakeHandler handler);
  void routeRaw(const QByteArray &method, const QString &fullPath, FakeHandler handler);
  // The next `times` requests to this endpoint get `reply` (times < 0: every request from now on). The
  // path may be a route pattern ("/resources/:id") or one concrete path.
  void script(const QByteArray &method, const QString &apiPath, FakeReply reply, int times = 1);
  void clearScripts();

  QList<FakeRequest> received(const QString &apiPath = {}) const;
  int count(const QByteArray &method, const QString &apiPath) const;
  void clearReceived() { m_received.clear(); }

  FakeServiceState &state() { return m_state; }
  const FakeServiceState &state() const { return m_state; }

 Q_SIGNALS:
  // After every answered request; the local tool persists the state on it.
  void requestHandled();

 protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

 private:
  struct Scripted {
    FakeReply reply;
    int remaining = 1;
  };
  using Key = std::pair<QByteArray, QString>;

  FakeReply dispatch(FakeRequest &request);
  // The route pattern (full path) matching the request's path; fills request.params. Empty: none.
  QString matchPattern(FakeRequest &request) const;
  static void send(QTcpSocket *socket, const FakeReply &reply);

  FakeServiceState m_state;
  quint16 m_port = 0;
  std::map<Key, FakeHandler> m_routes;
  std::map<Key, QList<Scripted>> m_scripts;
  QList<FakeRequest> m_received;
};

// The endpoints of the service the app needs today; FakeService's constructor installs them.
void installDefaultEndpoints(FakeService &service);

// The resource and metadata-cache endpoints (fake_service_resources_routes.cpp).
void installResourceEndpoints(FakeService &service);
// The crystal charge and refund of AI subtitle runs (fake_service_subtitle_routes.cpp).
void installSubtitleChargeEndpoints(FakeService &service);

// The growth, recall, lifecycle and crystal endpoints (fake_service_growth_routes.cpp).
void installGrowthEndpoints(FakeService &service);
// The growth object of an account that was just made: level 1, no crystals, no streak, no recall.
nlohmann::json newAccountGrowth(const QString &userId);
// The messages the service sends every new account (fake_service_messages_routes.cpp).
nlohmann::json welcomeMessages();
// POST "/speed-stone/accelerate/consume" (fake_service_acceleration_routes.cpp).
void installAccelerationEndpoints(FakeService &service);
// "/messages", "/messages/:id/read", "/messages/read-all" and the feedback endpoints over the state's
// messages and feedback (fake_service_messages_routes.cpp).
void installMessageEndpoints(FakeService &service);

// The rewarded-ad sessions, ad reward history and display-ad endpoints (fake_service_ads_routes.cpp).
void installAdEndpoints(FakeService &service);
// Offers (or withdraws) the one rewarded placement the app shows as a simulated countdown.
void setMockAdPlacement(FakeServiceState &state, bool on);
// "/growth/invite/bind", "/growth/invite-code", "/invites" and "/invites/summary"
// (fake_service_invites_routes.cpp).
void installInviteEndpoints(FakeService &service);

// An error reply as the service sends it: {"code", "message"} with the status.
FakeReply errorReply(int status, const char *code, const char *message);

// The current time as the service writes it: ISO 8601 in UTC with milliseconds.
std::string nowIsoText();

// True when the request carries the access token the state holds (an empty state token accepts nobody).
bool isAuthorized(const FakeRequest &request, const FakeServiceState &state);
FakeReply unauthorizedReply();

}  // namespace ovra::testing
