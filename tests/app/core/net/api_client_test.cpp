/*
 * Exercises the API client over real local HTTP against a scripted fake service, from request
 * headers to decoded answers, typed errors and log records. The shared fixture supplies the
 * service, client, session, settings and log sink. A test first scripts or routes replies, then
 * awaits a request or collects its failure, where a null error means the request succeeded.
 * Changed settings are followed by rebuildClient() before the next request. Several tests also
 * inspect what the service received, since a correct answer alone cannot show a duplicated request
 * or a leaked header.
 */
#include "support/service_stack.h"
#include "support/wait.h"

#include <QTcpServer>

namespace ovra {
namespace {

using testing::awaitTask;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeServiceState;

class ApiClientTest : public testing::ServiceStack {};

// An empty success body suits either shape and becomes {} or []. Otherwise the body's own shape
// must match the call, whatever its content type says. Lists keep only their objects, so [3, {"b":
// 2}, "x"] comes back as [{"b": 2}].
TEST_F(ApiClientTest, BodiesBecomeObjectsOrListsOfObjects) {
  const struct {
    const char *name;
    FakeReply reply;
    const char *object;  // expected object answer, or nullptr when get must fail
    const char *list;    // expected list answer, or nullptr when getList must fail
  } cases[] = {
      {"empty body", FakeReply::text(200, ""), "{}", "[]"},
      {"blank body", FakeReply::text(200, "  \n "), "{}", "[]"},
      {"no content", FakeReply::text(204, ""), "{}", "[]"},
      {"object", FakeReply::json(200, {{"a", 1}}), R"({"a": 1})", nullptr},
      {"array", FakeReply::json(200, nlohmann::json::parse(R"([3, {"b": 2}, "x"])")), nullptr, R"([{"b": 2}])"},
      {"json sent as plain text", FakeReply::text(200, R"( {"a": 2} )"), R"({"a": 2})", nullptr},
      {"3xx that reaches the client", FakeReply::json(300, {{"a", 3}}), R"({"a": 3})", nullptr},
  };
  for (const auto &c : cases) {
    service.script("GET", "/shape", c.reply);
    if (c.object) {
      EXPECT_EQ(awaitTask(client->get(QStringLiteral("/shape"))), nlohmann::json::parse(c.object)) << c.name;
    } else {
      const AppErrorPtr error = failureOf(client->get(QStringLiteral("/shape")));
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->code(), AppErrorCode::serverError) << c.name;
      EXPECT_EQ(error->message(), QStringLiteral("响应结构不是对象：/shape")) << c.name;
      EXPECT_EQ(error->details()["path"], "/shape");
    }
    // Scripted anew because the object request above has already used the first reply.
    service.script("GET", "/shape", c.reply);
    try {
      const auto list = awaitTask(client->getList(QStringLiteral("/shape")));
      // Must come before the parse below: if an answer arrives where a failure was expected,
      // c.list is null and there is nothing to parse.
      ASSERT_TRUE(c.list) << c.name << ": getList should have failed";
      EXPECT_EQ(nlohmann::json(list), nlohmann::json::parse(c.list)) << c.name;
    } catch (const AppError &error) {
      EXPECT_FALSE(c.list) << c.name << ": " << error.toString().toStdString();
      EXPECT_EQ(error.message(), QStringLiteral("响应结构不是数组：/shape")) << c.name;
    }
  }
}

// A body that cannot be parsed is told apart from one of the wrong shape, which is reported as
// serverError. The failure also has to reach the log with its code as text.
TEST_F(ApiClientTest, AMalformedSuccessBodyIsAValidationFailure) {
  service.script("GET", "/shape", FakeReply::text(200, "{not json", "application/json"));
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/shape")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::validationFailed);
  EXPECT_EQ(sink->find(QStringLiteral("request failed"), QStringLiteral("api.client")).back().data["code"],
            "VALIDATION_FAILED");
}

// Copying or comparing a decoded value recurses once per level: an answer nested a hundred thousand deep
// once overflowed the stack. Anything past the depth limit is an unreadable answer, never a value.
TEST_F(ApiClientTest, AnAnswerNestedPastTheDepthLimitIsUnreadable) {
  // The outer object is the first level and the lists supply the rest: nested(256) is one object
  // around 255 lists, exactly at the limit, and nested(257) is one too deep.
  const auto nested = [](int levels) {
    return QByteArray(R"({"user":)") + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + QByteArray("}");
  };
  // With a failure status, the unreadable body must not replace the status as the reported cause,
  // so the last row expects "HTTP 400" and not the invalid-JSON message.
  const struct {
    const char *name;
    FakeReply reply;
    AppErrorCode code;  // unknown: answers
    const char *message;
  } cases[] = {
      {"at the limit", FakeReply::text(200, nested(256), "application/json"), AppErrorCode::unknown, nullptr},
      {"one level past it", FakeReply::text(200, nested(257), "application/json"), AppErrorCode::validationFailed,
       "数据格式错误：响应不是有效的 JSON"},
      {"a hundred thousand levels", FakeReply::text(200, nested(100000), "application/json"),
       AppErrorCode::validationFailed, "数据格式错误：响应不是有效的 JSON"},
      {"a hundred thousand levels as text", FakeReply::text(200, nested(100000)), AppErrorCode::validationFailed,
       "数据格式错误：响应不是有效的 JSON"},
      {"a hundred thousand levels in a failure", FakeReply::text(400, nested(100000), "application/json"),
       AppErrorCode::validationFailed, "HTTP 400"},
  };
  for (const auto &c : cases) {
    service.script("POST", "/auth/login", c.reply);
    const AppErrorPtr error =
        failureOf(client->post(QStringLiteral("/auth/login"), nlohmann::ordered_json{{"credential", "a@b.c"}}));
    if (c.code == AppErrorCode::unknown) {
      // The message is only built when the expectation fails, so error is not dereferenced while
      // it is null.
      EXPECT_FALSE(error) << c.name << ": " << error->toString().toStdString();
      continue;
    }
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code(), c.code) << c.name;
    EXPECT_EQ(error->message(), QString::fromUtf8(c.message)) << c.name;
  }
}

// The message comes from "message", "msg" or "error", and the server code from "code" or
// "errorCode", with the number 12 turned into "12". Bodies that are empty, HTML or not an object
// fall back to "HTTP <status>". A 4xx without a kind of its own, such as 418, counts as a
// validation failure. Only 429 and the 5xx rows are retryable.
TEST_F(ApiClientTest, FailureStatusesMapToKindsWithTheServersWords) {
  const struct {
    int status;
    QByteArray body;
    AppErrorCode code;
    const char *message;
    const char *serverCode;
    bool retryable;
  } cases[] = {
      {400, R"({"message": "昵称太长", "code": "NICK_TOO_LONG"})", AppErrorCode::validationFailed, "昵称太长",
       "NICK_TOO_LONG", false},
      {403, R"({"msg": "禁止", "errorCode": 12})", AppErrorCode::forbidden, "禁止", "12", false},
      {404, "", AppErrorCode::notFound, "HTTP 404", nullptr, false},
      {409, R"({"error": "exists"})", AppErrorCode::conflict, "exists", nullptr, false},
      {418, "", AppErrorCode::validationFailed, "HTTP 418", nullptr, false},
      {429, R"({"code": "AD_REWARD_COOLDOWN", "details": {"retryAfterSeconds": 30}})", AppErrorCode::rateLimited,
       "HTTP 429", "AD_REWARD_COOLDOWN", true},
      {500, "<html>oops</html>", AppErrorCode::serverError, "HTTP 500", nullptr, true},
      {503, R"(["not", "an", "object"])", AppErrorCode::serverError, "HTTP 503", nullptr, true},
  };
  for (const auto &c : cases) {
    service.script("GET", "/status", FakeReply::text(c.status, c.body, "application/json"));
    const AppErrorPtr error = failureOf(client->get(QStringLiteral("/status")));
    ASSERT_TRUE(error) << c.status;
    // The concrete type matters here: only an error built from an actual answer carries an HTTP
    // status and a server code.
    const auto *api = error->as<ApiError>();
    ASSERT_TRUE(api) << c.status << " " << error->toString().toStdString();
    EXPECT_EQ(api->code(), c.code) << c.status;
    EXPECT_EQ(api->httpStatus(), c.status);
    EXPECT_EQ(api->message(), QString::fromUtf8(c.message)) << c.status;
    // A missing server code must be absent, not an empty text.
    EXPECT_EQ(api->serverCode(),
              c.serverCode ? std::optional<QString>(QString::fromLatin1(c.serverCode)) : std::nullopt)
        << c.status;
    EXPECT_EQ(api->retryable(), c.retryable) << c.status;
  }
  // The server nests the wait time under "details", yet callers find it directly at the top of the
  // error's details.
  service.script("GET", "/status", FakeReply::json(429, {{"code", "X"}, {"details", {{"retryAfterSeconds", 30}}}}));
  EXPECT_EQ(failureOf(client->get(QStringLiteral("/status")))->details()["retryAfterSeconds"], 30);
}

TEST_F(ApiClientTest, FailuresWithoutAnAnswerAreNetworkErrors) {
  // A port nobody listens on: take a free one and close it again.
  QTcpServer probe;
  // Port 0 lets the system pick a free port. The number has to be read before close(), after which
  // the server no longer reports it.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();

  // Each arrange step runs right before its own request. The refused case stays last because it
  // points the client at the dead port, and later cases would no longer reach the fake service.
  const struct {
    const char *name;
    std::function<void()> arrange;
    AppErrorCode code;
  } cases[] = {
      {"answer too slow", [this] { service.script("GET", "/slow", FakeReply::json(200, {}).delayed(1500)); },
       AppErrorCode::networkTimeout},
      // Qt repeats a GET once when the connection closes before any answer, so drop every attempt.
      {"connection dropped",
       [this] {
         service.clearScripts();
         service.script("GET", "/slow", FakeReply::dropped(), -1);
       },
       AppErrorCode::networkUnreachable},
      {"dropped after a while",
       [this] {
         // The previous case left a reply that repeats without end; unless it is cleared, it could
         // answer in place of the delayed drop.
         service.clearScripts();
         service.script("GET", "/slow", FakeReply::dropped(100), -1);
       },
       AppErrorCode::networkUnreachable},
      {"connection refused",
       [this, closedPort] {
         settings.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort);
         rebuildClient();
       },
       AppErrorCode::networkUnreachable},
  };
  for (const auto &c : cases) {
    c.arrange();
    const AppErrorPtr error = failureOf(client->get(QStringLiteral("/slow")));
    ASSERT_TRUE(error) << c.name;
    EXPECT_TRUE(error->is<NetworkError>()) << c.name << " " << error->toString().toStdString();
    EXPECT_EQ(error->code(), c.code) << c.name << " " << error->toString().toStdString();
    // Without an answer the outcome is unknown or temporary, so every case here is offered for a
    // retry.
    EXPECT_TRUE(error->retryable()) << c.name;
  }
}

// The same 300 ms delay is used twice: it exceeds the 100 ms given for one request, then fits the
// client's own limit. If the override stuck to the client, the second request would fail.
TEST_F(ApiClientTest, APerRequestTimeoutReplacesOnlyTheReceiveTimeout) {
  service.script("GET", "/slow", FakeReply::json(200, {{"ok", true}}).delayed(300));
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/slow"), {}, std::chrono::milliseconds(100)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::networkTimeout);

  // The client's own limit (800 ms) still applies to the next request.
  service.script("GET", "/slow", FakeReply::json(200, {{"ok", true}}).delayed(300));
  EXPECT_EQ(awaitTask(client->get(QStringLiteral("/slow")))["ok"], true);
}

TEST_F(ApiClientTest, ACancelledRequestFailsAsCancelled) {
  service.script("GET", "/slow", FakeReply::json(200, {}).delayed(500));
  ApiRequest request;
  request.method = "GET";
  request.path = QStringLiteral("/slow");
  request.cancelToken = std::make_shared<ApiCancelToken>();
  // The cancel fires from the event loop while the request is waiting, well before the 500 ms
  // reply. The token is also the timer's context object, so it has to outlive the timer; the
  // request's shared pointer keeps it alive.
  QTimer::singleShot(50, request.cancelToken.get(), &ApiCancelToken::cancel);
  const AppErrorPtr error = failureOf(client->sendForObject(request));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::cancelled);
  // Cancellation shares its type with real network failures, so callers must look at the code to
  // tell them apart.
  EXPECT_TRUE(error->is<NetworkError>());
}

TEST_F(ApiClientTest, ARequestWhoseClientWentAwayEndsCancelledAndALaterCancelReachesNothing) {
  // The client (and its network manager with the reply) goes while a cancellable request waits: the
  // request ends as cancelled instead of waiting for ever. The caller cancels afterwards, as a page
  // closed after sign-out would.
  service.script("GET", "/slow", FakeReply::json(200, {}).delayed(500));
  ApiRequest request;
  request.method = "GET";
  request.path = QStringLiteral("/slow");
  request.cancelToken = std::make_shared<ApiCancelToken>();
  auto pending = client->sendForObject(request);
  // The client may only go away once the request has reached the service; otherwise the test could
  // cover a request that was never sent.
  testing::waitUntil([&] { return !service.received(QStringLiteral("/slow")).isEmpty(); }, 5000);
  ASSERT_FALSE(service.received(QStringLiteral("/slow")).isEmpty());
  // The order is the point of the test: the client is destroyed first, and the token is cancelled
  // when nothing is left for it to abort. The pending task must still finish.
  client.reset();
  request.cancelToken->cancel();
  const AppErrorPtr error = failureOf(std::move(pending));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::cancelled);
  EXPECT_TRUE(request.cancelToken->isCancelled());
}

// Both optional headers are left out entirely when they have no value, instead of being sent
// empty. The first request has a version but no token, the second a token but no version.
TEST_F(ApiClientTest, HeadersCarryTheStoredTokenAndTheVersionLabel) {
  for (const QByteArray method : {"GET", "POST"})
    service.route(method, "/echo", [](const FakeRequest &, FakeServiceState &) { return FakeReply::json(200, {}); });
  awaitTask(client->get(QStringLiteral("/echo")));
  FakeRequest seen = service.received(QStringLiteral("/echo")).back();
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_FALSE(seen.headers.contains("authorization"));
  EXPECT_EQ(seen.header("x-app-version"), "1.2.0+5");

  awaitTask(session.saveTokens(QStringLiteral("acc-1"), std::nullopt));
  settings.clientVersion.clear();
  rebuildClient();
  awaitTask(client->post(QStringLiteral("/echo"), nlohmann::ordered_json{{"b", 1}, {"a", 2}}));
  seen = service.received(QStringLiteral("/echo")).back();
  EXPECT_EQ(seen.header("authorization"), "Bearer acc-1");
  EXPECT_FALSE(seen.headers.contains("x-app-version"));
}

TEST_F(ApiClientTest, RedirectsStayWithinTheOrigin) {
  // A second service listens on its own port, which makes it a different origin although both run
  // on this machine.
  testing::FakeService elsewhere;
  ASSERT_NE(elsewhere.start(), 0u);
  elsewhere.route("GET", "/target", [](const FakeRequest &, FakeServiceState &) {
    return FakeReply::json(200, {{"from", "elsewhere"}});
  });
  service.route("GET", "/target", [](const FakeRequest &, FakeServiceState &) {
    return FakeReply::json(200, {{"from", "home"}});
  });
  // With a token stored, following the foreign redirect would hand it to the other service.
  awaitTask(session.saveTokens(QStringLiteral("acc-secret"), std::nullopt));

  service.script("GET", "/moved", FakeReply::redirect(302, service.apiBaseUrl() + QStringLiteral("/target")));
  EXPECT_EQ(awaitTask(client->get(QStringLiteral("/moved")))["from"], "home");
  EXPECT_EQ(service.received(QStringLiteral("/target")).back().header("authorization"), "Bearer acc-secret");
  // The redirected request goes out once: a second copy would act twice on the service, and its answer
  // could run into the final answer's body.
  testing::spinEventLoop(50);
  EXPECT_EQ(service.count("GET", QStringLiteral("/moved")), 1);

  service.script("GET", "/moved", FakeReply::redirect(302, elsewhere.apiBaseUrl() + QStringLiteral("/target")));
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/moved")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::networkUnreachable);
  // Gives a stray request time to arrive; checking at once could pass before it does.
  testing::spinEventLoop(50);
  // The redirect is refused before anything is sent, so not even a request without the token may
  // show up.
  EXPECT_TRUE(elsewhere.received().isEmpty());
}

// Each target route reports its own method and what body it got, so the answer reveals how the
// redirect was followed. 301, 302 and 303 turn the POST into a GET with no body, while 307 and 308
// repeat the POST with {"n": 1} intact.
TEST_F(ApiClientTest, RedirectedPostsKeepOrDropTheirBodyByStatus) {
  service.route("POST", "/target", [](const FakeRequest &request, FakeServiceState &) {
    return FakeReply::json(200, {{"method", "POST"}, {"body", request.json()}});
  });
  service.route("GET", "/target", [](const FakeRequest &request, FakeServiceState &) {
    return FakeReply::json(200, {{"method", "GET"}, {"bodyBytes", request.body.size()}});
  });
  struct Case {
    int status;
    const char *method;
  };
  for (const Case &c : {Case{301, "GET"}, Case{302, "GET"}, Case{303, "GET"}, Case{307, "POST"}, Case{308, "POST"}}) {
    SCOPED_TRACE(c.status);
    // A relative target resolves against the redirecting address.
    service.script("POST", "/moved", FakeReply::redirect(c.status, QStringLiteral("target")));
    const nlohmann::json answer = awaitTask(client->post(QStringLiteral("/moved"), nlohmann::ordered_json{{"n", 1}}));
    EXPECT_EQ(answer["method"], c.method);
    // Wrapped in std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(c.method) == "POST")
      EXPECT_EQ(answer["body"], (nlohmann::json{{"n", 1}}));
    else
      EXPECT_EQ(answer["bodyBytes"], 0);
  }

  // A redirect loop ends with an error instead of running forever.
  service.route("GET", "/loop", [](const FakeRequest &, FakeServiceState &) {
    return FakeReply::redirect(302, QStringLiteral("loop"));
  });
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/loop")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::networkUnreachable);
  // Eleven arrivals are the original request plus ten followed redirects; the next redirect is the
  // one that fails.
  EXPECT_EQ(service.count("GET", QStringLiteral("/loop")), 11);
}

TEST_F(ApiClientTest, TheHttpLogReportsEachExchange) {
  service.script("GET", "/miss", FakeReply::json(404, {}));
  // The last argument marks a 404 as an expected outcome, so it is logged at debug level as a
  // miss. The 500 below is requested without it and must appear as a warning.
  failureOf(client->get(QStringLiteral("/miss"), {}, std::nullopt, true));
  service.script("GET", "/miss", FakeReply::json(500, {}));
  failureOf(client->get(QStringLiteral("/miss")));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("page"), QStringLiteral("2"));
  service.script("GET", "/hit", FakeReply::json(200, {}));
  awaitTask(client->get(QStringLiteral("/hit"), query));

  const QString base = service.apiBaseUrl();
  // The whole message is matched, including the full address, so a change in the log wording
  // breaks this lookup.
  const auto miss = sink->find(QStringLiteral("○ GET ") + base + QStringLiteral("/miss (404 未命中)"));
  ASSERT_EQ(miss.size(), 1u);
  EXPECT_EQ(miss[0].level, LogLevel::debug);
  EXPECT_EQ(miss[0].data["status"], 404);
  const auto failed = sink->find(QStringLiteral("✗ GET ") + base + QStringLiteral("/miss"));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, LogLevel::warning);
  EXPECT_EQ(failed[0].data["status"], 500);
  EXPECT_EQ(failed[0].data["type"], "badResponse");
  // The duration varies from run to run, so only its type can be checked.
  EXPECT_TRUE(failed[0].data["costMs"].is_number_integer());
  int requestsWithQuery = 0;
  int responses = 0;
  for (const LogRecord &record : sink->records()) {
    // The query is logged as separate fields with text values, hence "2" and not the number. Only
    // the /hit request has a page, so exactly one record matches.
    if (record.message.startsWith(QStringLiteral("→ GET ")) && record.data["query"].value("page", "") == "2")
      ++requestsWithQuery;
    if (record.message.startsWith(QStringLiteral("← 200 "))) ++responses;
  }
  EXPECT_EQ(requestsWithQuery, 1);
  EXPECT_EQ(responses, 1);

  // A prod build has no HTTP log at all.
  sink->clear();
  settings.httpLogging = false;
  rebuildClient();
  service.script("GET", "/hit", FakeReply::json(200, {}));
  awaitTask(client->get(QStringLiteral("/hit")));
  // Only the arrows for outgoing requests and incoming answers are ruled out; other records may
  // still be written.
  for (const LogRecord &record : sink->records())
    EXPECT_FALSE(record.message.startsWith(QStringLiteral("→")) || record.message.startsWith(QStringLiteral("←")));
}

}  // namespace
}  // namespace ovra
