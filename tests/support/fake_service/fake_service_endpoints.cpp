/*
 * Sets up a fake service with its standard routes, each a handler that reads the request's JSON
 * and answers from, or writes to, the shared state. Token refresh and the config are open to
 * anyone, while the device, event and profile routes here go through requireSession, which checks
 * the bearer token. The remaining groups are added by their own install functions on the same
 * service.
 */
#include "support/fake_service/fake_service.h"
#include "support/fake_service/fake_service_account_routes.h"
#include "support/fake_service/fake_service_rights_routes.h"

#include <QDateTime>

// The default behaviour of each endpoint. A later endpoint is one more route(...) call below.
namespace ovra::testing {

// The empty test comes first because a state without a token would otherwise match a header of
// "Bearer " with nothing after it. The comparison is exact, including the capital B and the single
// space.
bool isAuthorized(const FakeRequest &request, const FakeServiceState &state) {
  return !state.accessToken.isEmpty() && request.header("authorization") == "Bearer " + state.accessToken.toUtf8();
}

FakeReply unauthorizedReply() { return FakeReply::json(401, {{"message", "登录已过期"}, {"code", "TOKEN_EXPIRED"}}); }

namespace {

// The check runs per request against the token the state holds at that moment, so once the state's
// token changes, requests with the former one get a 401.
FakeHandler requireSession(FakeHandler inner) {
  return [inner = std::move(inner)](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? inner(request, state) : unauthorizedReply();
  };
}

FakeReply okReply() { return FakeReply::json(200, {{"ok", true}}); }

}  // namespace

FakeReply errorReply(int status, const char *code, const char *message) {
  return FakeReply::json(status, {{"code", code}, {"message", message}});
}

std::string nowIsoText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

void installDefaultEndpoints(FakeService &service) {
  installAccountRoutes(service);

  service.route("POST", "/auth/refresh", [](const FakeRequest &request, FakeServiceState &state) {
    const nlohmann::json body = request.json();
    // A body that is no object, a missing token and one that is not a string all become an empty
    // string, which is refused below together with a wrong token. An empty token is refused even
    // if the state's own is empty.
    const auto given = body.is_object() && body.contains("refreshToken") && body["refreshToken"].is_string()
                           ? QString::fromStdString(body["refreshToken"].get<std::string>())
                           : QString();
    if (given.isEmpty() || given != state.refreshToken)
      return FakeReply::json(401, {{"message", "refresh token invalid"}, {"code", "REFRESH_TOKEN_INVALID"}});
    // Has to run before the reply is built, because the reply reads the new tokens back from the
    // state.
    state.issueTokens();
    return FakeReply::json(200, {{"accessToken", state.accessToken.toStdString()},
                                 {"refreshToken", state.refreshToken.toStdString()},
                                 {"expiresIn", 7200}});
  });

  // Needs no session, so a client can read the config before it signs in.
  service.route("GET", "/config", [](const FakeRequest &, FakeServiceState &state) {
    return FakeReply::json(200, {{"schemaVersion", state.configVersion}, {"values", state.configValues}});
  });

  service.route("POST", "/device/register", requireSession([](const FakeRequest &request, FakeServiceState &state) {
                  const nlohmann::json body = request.json();
                  if (!body.is_object() || !body.contains("deviceId") || !body["deviceId"].is_string())
                    return FakeReply::json(400, {{"message", "deviceId required"}, {"code", "VALIDATION_FAILED"}});
                  // Keyed by device id, so registering the same device again replaces its earlier
                  // body instead of adding a second one.
                  state.devices[body["deviceId"].get<std::string>()] = body;
                  return okReply();
                }));

  service.route("POST", "/device/heartbeat", requireSession([](const FakeRequest &, FakeServiceState &state) {
                  ++state.heartbeats;
                  return okReply();
                }));

  service.route("POST", "/events", requireSession([](const FakeRequest &request, FakeServiceState &state) {
                  const nlohmann::json body = request.json();
                  if (!body.is_object() || !body.contains("events") || !body["events"].is_array())
                    return FakeReply::json(400, {{"message", "events required"}, {"code", "VALIDATION_FAILED"}});
                  // The batch is checked only as an array; its elements are appended in the order
                  // sent, whatever they hold. An empty array is fine and reports 0 accepted.
                  for (const auto &event : body["events"]) state.events.push_back(event);
                  return FakeReply::json(200, {{"accepted", body["events"].size()}});
                }));

  service.route("GET", "/user/profile", requireSession([](const FakeRequest &, FakeServiceState &state) {
                  return FakeReply::json(200, state.profile);
                }));

  installRightsRoutes(service);

  installResourceEndpoints(service);
  installGrowthEndpoints(service);
  installMessageEndpoints(service);
  installSubtitleChargeEndpoints(service);
  installAccelerationEndpoints(service);
  installAdEndpoints(service);
  installInviteEndpoints(service);
}

}  // namespace ovra::testing
