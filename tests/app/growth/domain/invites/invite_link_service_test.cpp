// The invite link service against the fake service on loopback: pending codes and their seven days, the
// binding after login, the one retry after a refreshed session, the service's refusals and the one-time
// clipboard scan.
#include "app/growth/domain/invites/invite_link_service.h"
#include "app/core/json.h"
#include "app/growth/domain/core/growth_service.h"
#include "app/growth/domain/invites/app_link_source.h"
#include "app/growth/growth_test_fixture.h"
#include "support/clock/fake_clock.h"

#include <stdexcept>

namespace ovra {
namespace {

using growthtest::awaitTask;
using testing::FakeReply;
using Outcome = InviteLinkOutcome;

// The links in these tests use this host, which is handed to the service as its web host.
const QString kServiceHost = QStringLiteral("web.orvane.test");
const char *kBindPath = "/growth/invite/bind";

// The counter is passed by pointer, so it must outlive the task; here it is a fixture member.
QCoro::Task<Result<SessionRefreshStatus>> answerRefresh(SessionRefreshStatus status, int *calls) {
  ++*calls;
  co_return Result<SessionRefreshStatus>(Success(status));
}

// Records the code before answering, so a test can see what the user would have been asked, even
// when the answer is no.
QCoro::Task<bool> answerConfirm(bool answer, QStringList *asked, QString code) {
  asked->push_back(code);
  co_return answer;
}

class InviteLinkServiceTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    repository = std::make_unique<GrowthRepository>(GrowthApi(*client), [this] { return session.currentUserId(); });
    growth = std::make_unique<GrowthService>(*repository);
    InviteLinkService::Parts parts;
    parts.links = &source;
    parts.growth = growth.get();
    parts.refreshSession = [this] { return answerRefresh(refreshAnswer, &refreshCalls); };
    parts.session = &session;
    parts.secrets = secretStore.get();
    parts.clipboard = [this]() -> std::optional<QString> {
      // Counted before the possible throw, so a failed read is counted as well.
      ++clipboardReads;
      if (clipboardFails) throw std::runtime_error("clipboard busy");
      return clipboardText;
    };
    parts.clock = &clock;
    parts.webHost = kServiceHost;
    links = std::make_shared<InviteLinkService>(std::move(parts));
    // The service is also the context object, so the connection ends when the service is
    // destroyed.
    QObject::connect(links.get(), &InviteLinkService::notice, links.get(),
                     [this](const QString &text) { notices << text; });
  }

  // Looks into the store past the service; an empty result means that the key is not there.
  std::optional<QString> secret(const char *key) { return awaitTask(secrets.read(QString::fromLatin1(key))); }
  // Leaves the state an earlier run would have left. Without secondsAgo no time is written, but an
  // existing one is not removed either, so a test of the timeless case needs both keys gone
  // beforehand.
  void storePending(const QString &code, std::optional<qint64> secondsAgo) {
    awaitTask(secrets.write(QString::fromLatin1(InviteLinkService::kPendingCodeKey), code));
    if (secondsAgo) {
      // The age is taken from the fake clock, the same one the service uses, so it is exact to the
      // second.
      const QString at = clock.nowUtc().addSecs(-*secondsAgo).toString(Qt::ISODateWithMs);
      awaitTask(secrets.write(QString::fromLatin1(InviteLinkService::kPendingCodeAtKey), at));
    }
  }
  // Counts since the last clearReceived, so loops must clear between cases.
  int bindRequests() const { return service.count("POST", kBindPath); }
  InviteLinkService::ConfirmCode confirming(bool answer) {
    return [this, answer](QString code) { return answerConfirm(answer, &asked, std::move(code)); };
  }

  // The clock and the link source are declared before the service, which holds plain pointers to
  // them, and so they are destroyed after it.
  testing::FakeClock clock;
  AppLinkSource source;
  std::unique_ptr<GrowthRepository> repository;
  std::unique_ptr<GrowthService> growth;
  std::shared_ptr<InviteLinkService> links;
  SessionRefreshStatus refreshAnswer = SessionRefreshStatus::refreshed;
  int refreshCalls = 0;
  std::optional<QString> clipboardText;
  bool clipboardFails = false;
  int clipboardReads = 0;
  QStringList notices;
  QStringList asked;
};

// Seven days are 7 × 86400 = 604800 seconds. A code of exactly that age is still bound, and one
// second more makes it expire.
TEST_F(InviteLinkServiceTest, aPendingCodeLastsSevenDaysToTheSecond) {
  struct Case {
    std::optional<qint64> secondsAgo;  // none: saved without a time
    Outcome outcome;
    int requests;
  } cases[] = {
      {604800, Outcome::bound, 1},
      {604801, Outcome::ignored, 0},
      {std::nullopt, Outcome::bound, 1},  // a code without a readable time never expires
  };
  signIn();
  for (const Case &c : cases) {
    // Removes what an earlier bind left on the fake service, so each case starts unbound.
    service.state().growth.erase("invitedBy");
    service.clearReceived();
    storePending(QStringLiteral("AB12CD"), c.secondsAgo);
    EXPECT_EQ(awaitTask(links->bindPendingIfSignedIn()), c.outcome) << c.secondsAgo.value_or(-1);
    // An expired code is dropped locally, without asking the service.
    EXPECT_EQ(bindRequests(), c.requests);
    // Bound or expired, both keys are gone.
    EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey), std::nullopt);
    EXPECT_EQ(secret(InviteLinkService::kPendingCodeAtKey), std::nullopt);
  }
}

TEST_F(InviteLinkServiceTest, aLinkWhileSignedOutWaitsAndIsBoundAfterLogin) {
  // The link carries ab12cd, but the code is saved in upper case.
  EXPECT_EQ(awaitTask(links->handleLink(QUrl(QStringLiteral("https://web.orvane.test/i/ab12cd")))), Outcome::pending);
  EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey), std::optional<QString>(QStringLiteral("AB12CD")));
  // The time must be stored in a form the date parser can read, because the expiry depends on it.
  EXPECT_TRUE(Json::tryParseDate(secret(InviteLinkService::kPendingCodeAtKey).value_or(QString())).has_value());
  EXPECT_TRUE(sink->contains(QStringLiteral("invite code saved, waiting for login")));
  EXPECT_EQ(bindRequests(), 0);
  // Still signed out, so the attempt answers pending and not ignored, and the code is kept.
  EXPECT_EQ(awaitTask(links->bindPendingIfSignedIn()), Outcome::pending);

  signIn();
  EXPECT_EQ(awaitTask(links->bindPendingIfSignedIn()), Outcome::bound);
  EXPECT_EQ(notices, QStringList{QStringLiteral("已通过邀请链接绑定邀请关系")});
  EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey), std::nullopt);
  EXPECT_EQ(secret(InviteLinkService::kPendingCodeAtKey), std::nullopt);
  // The body carries the code and this installation's device id.
  const nlohmann::json body = service.received(kBindPath).first().json();
  EXPECT_EQ(body.value("code", std::string()), "AB12CD");
  EXPECT_EQ(QString::fromStdString(body.value("deviceId", std::string())), awaitTask(session.deviceId()));
  // Nothing left to bind.
  EXPECT_EQ(awaitTask(links->bindPendingIfSignedIn()), Outcome::ignored);
  // The attempt without a code adds no second notice.
  EXPECT_EQ(notices.size(), 1);
}

// The scripted 401 answers only the first request. After a successful refresh the retry meets the
// ordinary service and binds, which makes two requests; with any other refresh result the single
// request stands and the code is put off.
TEST_F(InviteLinkServiceTest, anUnauthorizedBindIsRetriedOnceOnlyAfterARefreshedSession) {
  struct Case {
    SessionRefreshStatus refresh;
    Outcome outcome;
    int requests;
  } cases[] = {
      {SessionRefreshStatus::refreshed, Outcome::bound, 2},
      {SessionRefreshStatus::expired, Outcome::pending, 1},
      {SessionRefreshStatus::offline, Outcome::pending, 1},
      {SessionRefreshStatus::none, Outcome::pending, 1},
  };
  signIn();
  for (const Case &c : cases) {
    service.state().growth.erase("invitedBy");
    service.clearReceived();
    // Set back for each case, so the check below means one refresh per bind, whatever its result.
    refreshCalls = 0;
    refreshAnswer = c.refresh;
    service.script("POST", kBindPath, testing::errorReply(401, "TOKEN_EXPIRED", "登录已过期"));
    EXPECT_EQ(awaitTask(links->bind(QStringLiteral("AB12CD"))), c.outcome);
    EXPECT_EQ(bindRequests(), c.requests);
    EXPECT_EQ(refreshCalls, 1);
  }
  // The deferred code waits with a fresh time.
  EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey), std::optional<QString>(QStringLiteral("AB12CD")));
}

// A refusal the service knows by name is final, so the code is forgotten. A failure that may pass,
// such as a 500, or a code that is not recognised keeps it for a later attempt. Codes are matched
// with their case, so "invite_same_ip" belongs to the second group.
TEST_F(InviteLinkServiceTest, refusalsCloseTheCodeAndOtherFailuresKeepIt) {
  signIn();
  struct Case {
    FakeReply reply;
    Outcome outcome;
    bool kept;
    const char *log;
  } cases[] = {
      {testing::errorReply(400, "INVITE_SAME_IP", "同一网络"), Outcome::ignored, false, "invite link closed"},
      {testing::errorReply(409, "ALREADY_INVITED", "已绑定"), Outcome::ignored, false, "invite link closed"},
      // An answer that says it did not bind is no success: no notice, and the code is not retried.
      {FakeReply::json(200, {{"bound", false}, {"status", "REJECTED"}, {"reason", "RISK"}}), Outcome::ignored, false,
       "invite bind refused"},
      {testing::errorReply(500, "INTERNAL", "oops"), Outcome::pending, true, "invite bind deferred"},
      {testing::errorReply(400, "invite_same_ip", "case differs"), Outcome::pending, true, "invite bind deferred"},
  };
  for (const Case &c : cases) {
    sink->clear();
    // Stored anew for every case because the final refusals erase it. An age of 60 seconds keeps
    // expiry out of play.
    storePending(QStringLiteral("AB12CD"), 60);
    service.script("POST", kBindPath, c.reply);
    EXPECT_EQ(awaitTask(links->bindPendingIfSignedIn()), c.outcome) << c.log;
    EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey).has_value(), c.kept) << c.log;
    EXPECT_TRUE(sink->contains(QString::fromLatin1(c.log))) << c.log;
  }
  // Neither a refusal nor a deferral is announced to the user.
  EXPECT_TRUE(notices.isEmpty());
  sink->clear();
  storePending(QStringLiteral("AB12CD"), 60);
  // Repeats the first refusal with an emptied log to look at the entry itself, which must name the
  // service's reason.
  service.script("POST", kBindPath, testing::errorReply(400, "INVITE_SAME_IP", "同一网络"));
  awaitTask(links->bindPendingIfSignedIn());
  const auto closed = sink->find(QStringLiteral("invite link closed"), QStringLiteral("invite.link"));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed.front().data.value("reason", std::string()), "INVITE_SAME_IP");
}

TEST_F(InviteLinkServiceTest, theClipboardIsScannedOnceAndACodeIsBoundOnlyWhenConfirmed) {
  signIn();
  // The link sits in the middle of a message and ends in a slash, yet the code is found and shown
  // in upper case.
  clipboardText = QStringLiteral("好友邀请你：https://web.orvane.test/i/ab12cd/ 快来");
  EXPECT_EQ(awaitTask(links->scanClipboard(confirming(false))), Outcome::ignored);
  EXPECT_EQ(asked, QStringList{QStringLiteral("AB12CD")});
  EXPECT_EQ(bindRequests(), 0);
  // The user declined, but the scan still counts as done, so the question is not asked again.
  EXPECT_EQ(secret(InviteLinkService::kClipboardScanDoneKey), std::optional<QString>(QStringLiteral("1")));
  // Done for this run, and for every later one through the stored key.
  EXPECT_EQ(awaitTask(links->scanClipboard(confirming(true))), Outcome::ignored);
  // The second scan stops before the clipboard, even though this time the answer would have been
  // yes.
  EXPECT_EQ(clipboardReads, 1);

  // Ends the first run. The next service gets its parts by position, and the empty braces take the
  // place of the refresh callback, which this test does not reach.
  links.reset();
  // A fresh service (a new run) reads the key and never the clipboard.
  auto second = std::make_shared<InviteLinkService>(InviteLinkService::Parts{&source,
                                                                             growth.get(),
                                                                             {},
                                                                             &session,
                                                                             secretStore.get(),
                                                                             [this]() -> std::optional<QString> {
                                                                               ++clipboardReads;
                                                                               return clipboardText;
                                                                             },
                                                                             &clock,
                                                                             kServiceHost});
  // The clipboard still holds the code and the answer would be yes, so only the stored key can
  // lead to ignored.
  EXPECT_EQ(awaitTask(second->scanClipboard(confirming(true))), Outcome::ignored);
  EXPECT_EQ(clipboardReads, 1);
}

// A scan is used up only by a read that worked. The exception is caught and logged and the done
// key stays unwritten, so the same service may try again.
TEST_F(InviteLinkServiceTest, aConfirmedClipboardCodeIsBoundAndAFailedReadIsTriedAgain) {
  signIn();
  clipboardFails = true;
  EXPECT_EQ(awaitTask(links->scanClipboard(confirming(true))), Outcome::ignored);
  EXPECT_TRUE(sink->contains(QStringLiteral("invite clipboard unavailable")));
  EXPECT_EQ(secret(InviteLinkService::kClipboardScanDoneKey), std::nullopt);

  clipboardFails = false;
  // The app's own scheme is understood as well, with the code in the query instead of the path.
  clipboardText = QStringLiteral("ovra://invite?code=qwer1234");
  EXPECT_EQ(awaitTask(links->scanClipboard(confirming(true))), Outcome::bound);
  // One failed read plus one good read.
  EXPECT_EQ(clipboardReads, 2);
  EXPECT_EQ(bindRequests(), 1);
  EXPECT_EQ(notices.size(), 1);
}

// A code that is already waiting takes precedence over whatever the clipboard holds. The scan is
// marked as done without a read, and since nobody is signed in here, the waiting code stays
// unbound.
TEST_F(InviteLinkServiceTest, aPendingCodeEndsTheScanWithoutReadingTheClipboard) {
  storePending(QStringLiteral("AB12CD"), 60);
  clipboardText = QStringLiteral("ovra://invite?code=OTHER123");
  EXPECT_EQ(awaitTask(links->scanClipboard(confirming(true))), Outcome::ignored);
  EXPECT_EQ(clipboardReads, 0);
  EXPECT_EQ(secret(InviteLinkService::kClipboardScanDoneKey), std::optional<QString>(QStringLiteral("1")));
  EXPECT_EQ(secret(InviteLinkService::kPendingCodeKey), std::optional<QString>(QStringLiteral("AB12CD")));
}

// Starting first deals with a code left from before and then listens to the link source. A second
// start sends nothing more.
TEST_F(InviteLinkServiceTest, startRunsOnceAndFollowsTheLinkSource) {
  signIn();
  storePending(QStringLiteral("AB12CD"), 60);
  awaitTask(links->start());
  EXPECT_EQ(bindRequests(), 1);
  awaitTask(links->start());
  EXPECT_EQ(bindRequests(), 1);
  // The first bind is cleared from the fake service so that the next link can be bound too.
  service.state().growth.erase("invitedBy");
  emit source.linkReceived(QUrl(QStringLiteral("ovra://invite?code=ZXCV9876")));
  // Binding goes on after the signal returns, so the test waits. The two notices are one for the
  // stored code and one for the link.
  EXPECT_TRUE(growthtest::waitUntil([this] { return notices.size() == 2; }));
  // A broken link stream is only logged, and the entry is there as soon as the signal returns.
  emit source.linkStreamFailed(QStringLiteral("gone"));
  EXPECT_TRUE(sink->contains(QStringLiteral("invite link stream unavailable")));
}

}  // namespace
}  // namespace ovra
