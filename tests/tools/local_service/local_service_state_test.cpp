// The local stand-in over real HTTP: every account sees only its own cloud list, growth, messages and
// feedback, a new account starts empty, and a state file from before keeps its content with the demo account.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include "support/fake_service/fake_service.h"
#include "tools/local_service/local_service_store.h"

namespace ovra::local_service_test {

using nlohmann::json;

// Runs a FakeService inside the test process and checks over HTTP what each account gets back.
// start() puts a prepared state behind a running service and has to come before any request.
// signIn() and registerAccount() leave an access token in the fixture, which later requests carry,
// so the account signed in last is the one whose lists are read. One test switches between two
// accounts in a single run; the other takes a state through a file, a service, a second file and a
// second service.
class LocalServiceStateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The network classes and event loops below need an application object. It is made once and
    // never deleted, so it outlives every test in the suite.
    if (!QCoreApplication::instance()) {
      // Static because QCoreApplication keeps a reference to argc and the argv pointers for as
      // long as it lives; plain locals would dangle after this function returns.
      static int argc = 1;
      static char name[] = "local_service_tests";
      static char *argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  void start(testing::FakeServiceState state) {
    // Assigning here destroys a service left from an earlier start(), so a test can restart with
    // another state. The token is not reset; sign in again afterwards.
    service = std::make_unique<testing::FakeService>(std::move(state));
    ASSERT_NE(service->start(), 0u);
  }

  // One request; gives the status and the body as JSON.
  std::pair<int, json> call(const QByteArray &method, const QString &path, const json &body = nullptr) {
    QNetworkRequest request(QUrl(service->apiBaseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // An empty token means no Authorization header at all, which is how the login and registration
    // requests go out.
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The default body is JSON null, which is sent as zero bytes rather than as the text "null".
    QNetworkReply *reply = network.sendCustomRequest(
        request, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Gives up after 10 seconds. The status attribute is then unset and converts to 0, so a
    // comparison with 200 fails instead of the test hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    // The last argument turns parse exceptions off: a body that is not JSON comes back as a
    // discarded value, and the status can still be checked.
    return {status, json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false)};
  }

  void signIn(const char *email, const char *password) {
    // Cleared first so the login does not go out under the previous account. If the login fails,
    // the token stays empty and the old account is not used by mistake.
    token.clear();
    const auto [status, answer] = call("POST", "/auth/login", {{"credential", email}, {"password", password}});
    ASSERT_EQ(status, 200) << answer.dump();
    token = QString::fromStdString(answer.value("accessToken", std::string()));
  }

  void registerAccount(const char *email) {
    token.clear();
    // This request has to come first: it makes the service store the code that the next step looks
    // up.
    ASSERT_EQ(call("POST", "/auth/email-code", {{"email", email}, {"purpose", "register"}}).first, 200);
    const std::string code = service->state().emailCodes[std::string("register:") + email].value("code", std::string());
    const auto [status, answer] =
        call("POST", "/auth/register", {{"email", email}, {"code", code}, {"password", "password-1"}});
    ASSERT_EQ(status, 200) << answer.dump();
    token = QString::fromStdString(answer.value("accessToken", std::string()));
  }

  std::vector<std::string> resourceNames() {
    std::vector<std::string> names;
    // This answer is itself the array, unlike /messages, which wraps its list in "items".
    for (const json &item : call("GET", "/resources?limit=50&offset=0").second)
      names.push_back(item.value("name", std::string()));
    return names;
  }

  std::vector<std::string> messageIds() {
    std::vector<std::string> ids;
    for (const json &item : call("GET", "/messages").second.value("items", json::array()))
      ids.push_back(item.value("id", std::string()));
    return ids;
  }

  QNetworkAccessManager network;
  std::unique_ptr<testing::FakeService> service;
  // Access token of the account signed in last; empty when nobody is.
  QString token;
};

TEST_F(LocalServiceStateTest, ANewAccountStartsEmptyAndEachAccountKeepsItsOwnData) {
  testing::FakeServiceState state = testing::FakeServiceState::withDemoAccount();
  // Set at the top level of the state, with no owner named; the checks below expect it to show up
  // for the demo account alone.
  state.resources = json::array({{{"id", "r-demo"}, {"name", "示例资源"}, {"infoHash", std::string(40, 'a')}}});
  start(std::move(state));

  signIn("demo@orvane.test", "orvane-demo");
  ASSERT_EQ(resourceNames(), std::vector<std::string>{"示例资源"});
  // Kept to compare after the new account has been active, so a message gained, lost or reordered
  // for the demo account is noticed.
  const std::vector<std::string> demoMessages = messageIds();
  EXPECT_GT(demoMessages.size(), 1u);
  EXPECT_EQ(call("GET", "/growth/profile").second["profile"].value("level", 0), 3);

  registerAccount("new@example.com");
  EXPECT_TRUE(resourceNames().empty());
  const json growth = call("GET", "/growth/profile").second;
  // The fallbacks here differ from the expected values (0 against 1, -1 against 0), so a missing
  // field fails the check instead of passing as a fresh account.
  EXPECT_EQ(growth["profile"].value("level", 0), 1);
  EXPECT_EQ(growth["checkIn"].value("continuousDays", -1), 0);
  EXPECT_EQ(call("GET", "/speed-stone/balance").second.value("balance", -1), 0);
  EXPECT_TRUE(call("GET", "/recall/tasks").second.value("items", json::array()).empty());
  EXPECT_EQ(messageIds(), std::vector<std::string>{"m-welcome"});
  EXPECT_TRUE(call("GET", "/feedback/mine").second.value("items", json::array()).empty());
  EXPECT_EQ(call("GET", "/feedback/unread-count").second.value("count", -1), 0);
  for (const json &task : call("GET", "/growth/tasks").second.value("tasks", json::array()))
    EXPECT_NE(task.value("code", std::string()), "periodic_return");
  // What the new account does stays with it.
  ASSERT_EQ(call("POST", "/growth/check-in").first, 200);
  ASSERT_EQ(call("POST", "/feedback", {{"type", "OTHER"}, {"content", "新账号的反馈"}}).first, 200);

  // Back to the first account in the same run: its check-in streak must still be 2 and its
  // feedback a single entry, although the other account has just checked in and posted.
  signIn("demo@orvane.test", "orvane-demo");
  EXPECT_EQ(resourceNames(), std::vector<std::string>{"示例资源"});
  EXPECT_EQ(messageIds(), demoMessages);
  EXPECT_EQ(call("GET", "/growth/profile").second["checkIn"].value("continuousDays", -1), 2);
  EXPECT_EQ(call("GET", "/feedback/mine").second.value("items", json::array()).size(), 1u);

  signIn("new@example.com", "password-1");
  EXPECT_TRUE(resourceNames().empty());
  // Was 0 right after registration; the one check-in above makes it 1.
  EXPECT_EQ(call("GET", "/growth/profile").second["checkIn"].value("continuousDays", -1), 1);
  EXPECT_EQ(call("GET", "/feedback/mine").second["items"][0].value("content", std::string()), "新账号的反馈");
}

TEST_F(LocalServiceStateTest, AStateFileFromBeforeGivesItsSharedDataToTheDemoAccountAndSurvivesARestart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("state.json");
  // An older file: two accounts, one cloud list and the demo's sample content at the top level.
  testing::FakeServiceState old;
  // Added before the demo account on purpose: a loader that simply handed the shared data to the
  // first account would fail the checks below.
  const QString other = old.addAccount("first@example.com", "password-1", "first");
  old.addAccount("demo@orvane.test", "orvane-demo", "本地用户");
  old.addDemoMessagesAndFeedback();
  old.resources = json::array({{{"id", "r-old"}, {"name", "旧资源"}, {"infoHash", std::string(40, 'b')}}});
  json file = old.toJson();
  // Without this key the file no longer says whose data sits at the top level, so loadState() has
  // to settle it.
  file.erase("dataUserId");
  {
    // The inner block closes the file, and so flushes it, before loadState() reads the same path.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(file.dump()));
  }

  testing::FakeServiceState loaded;
  QString error;
  ASSERT_TRUE(localservice::loadState(path, loaded, error)) << error.toStdString();
  start(std::move(loaded));
  signIn("first@example.com", "password-1");
  EXPECT_TRUE(resourceNames().empty());
  EXPECT_EQ(messageIds(), std::vector<std::string>{"m-welcome"});
  // Saves the live state after the first account's requests, not the state that was loaded.
  ASSERT_TRUE(localservice::saveState(path, service->state(), error)) << error.toStdString();

  // A new run of the stand-in reads each account's data back.
  testing::FakeServiceState again;
  ASSERT_TRUE(localservice::loadState(path, again, error)) << error.toStdString();
  // The saved file now names the account served last as the owner of the top-level data, so the
  // demo's list has to come back from where it was kept meanwhile.
  EXPECT_EQ(again.dataUserId, other);
  start(std::move(again));
  signIn("demo@orvane.test", "orvane-demo");
  EXPECT_EQ(resourceNames(), std::vector<std::string>{"旧资源"});
  EXPECT_GT(messageIds().size(), 1u);
}

}  // namespace ovra::local_service_test
