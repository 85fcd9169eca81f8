// Spending acceleration cards with one request id until the service has answered, the daily claim once
// a local day, and the end time kept in the local settings.

#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/data/daos/local_settings_dao.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/acceleration/acceleration_cards.h"
#include "app/downloads/domain/acceleration/acceleration_service.h"
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace ovra {
namespace {

using testing::awaitTask;

// Runs the card client, its settings and a database in a temporary folder against a fake service,
// and judges the result from what the service recorded as well as from the returned values. The
// fixture signs a session in and starts it with two cards, so the expected counts below follow
// from that number. Time comes from a fake clock that the tests move by hand, while network
// timeouts run in real time. The end time is tested through AccelerationService objects that share
// one settings repository, and the last group checks the text and duration helpers without the
// fixture.
bool spinUntilTrue(const std::function<bool()> &done) { return testing::waitUntil(done, 3000); }
using testing::FakeReply;

// The daily claim over the crystal endpoints, as growth fills the port in the app.
class CrystalSpeedStonePort final : public SpeedStonePort {
 public:
  explicit CrystalSpeedStonePort(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
  // The api object lives in the coroutine's frame, so it is still there when the awaited call
  // resumes. Count and granted flag are copied into the downloads type, which keeps the crystal
  // types out of that side.
  QCoro::Task<DailyAccelerationClaim> claimDailyAccelerationCards() override {
    SpeedStoneApi api(*client_);
    const DailyCardClaim claim = co_await api.claimDailyAccelerationCards();
    co_return DailyAccelerationClaim{claim.cards, claim.granted};
  }
  QString errorMessage(const AppErrorPtr &error) const override { return error->message(); }

 private:
  std::shared_ptr<ApiClient> client_;
};

class AccelerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs, so it has to
    // cope with members that are still null.
    ASSERT_TRUE(dir_.isValid());
    ASSERT_NE(service_.start(), 0u);
    logs_ = std::make_shared<CapturingLogSink>();
    // The logger is configured for the whole process. The captured sink lets a test count log
    // lines, and TearDown puts the level and sinks back so that later tests do not write here.
    AppLogger::configure(LogLevel::debug, {logs_});
    database_ = awaitTask(db::AppDatabase::open(dir_.path()));
    settings_ = std::make_shared<SettingsRepository>(database_->localSettingsDao(), clock_);
    ApiClientSettings s;
    s.apiBaseUrl = service_.apiBaseUrl();
    s.clientVersion = QStringLiteral("1.0.0+1");
    s.httpLogging = false;
    // Short on purpose: the lost answer test delays its reply by 1500 ms, so the client gives up
    // after 400 ms and the test stays quick.
    s.receiveTimeout = std::chrono::milliseconds(400);
    // The token is read from the session at call time, so it can be saved after the client is
    // made. The lambda holds this, so the fixture has to outlive any call.
    client_ = ApiClient::create(
        s, [this] { return session_.accessToken(); }, nullptr);
    // The tokens must be issued before they are copied into the session, otherwise the client
    // would send ones the service does not hold.
    service_.state().issueTokens();
    awaitTask(session_.saveTokens(service_.state().accessToken, service_.state().refreshToken));
    // The starting stock for the counts below: one card spent leaves 1, one daily claim makes 3.
    service_.state().growth["accelerationCards"] = 2;
    cards_ = std::make_unique<AccelerationCards>(client_, settings_, &clock_,
                                                 std::make_shared<CrystalSpeedStonePort>(client_));
  }
  void TearDown() override {
    cards_.reset();
    database_.reset();
    AppLogger::configure(LogLevel::info, {});
  }
  // The request ids of the consume calls, in order.
  QStringList consumeIds() const {
    // A request without an id adds an empty string instead of being left out, so the list length
    // is also the number of consume calls that arrived.
    QStringList ids;
    for (const auto &r : service_.received()) {
      if (!r.path.endsWith(QStringLiteral("/speed-stone/accelerate/consume"))) continue;
      ids << QString::fromStdString(r.json().value("requestId", std::string()));
    }
    return ids;
  }
  // Counts the claim requests that reached the service, failed ones included. Each comparison adds
  // 0 or 1.
  int claims() const {
    int n = 0;
    for (const auto &r : service_.received())
      n += r.path.endsWith(QStringLiteral("/speed-stone/accelerate/daily-claim"));
    return n;
  }
  // Turns the outcome of a spend into a value: null when it succeeded, otherwise the error. The
  // answer itself is dropped, so tests that need the count call consume directly.
  AppErrorPtr consumeFailure(const QString &id) {
    try {
      awaitTask(cards_->consume(id));
    } catch (...) {
      return AppError::fromCurrent();
    }
    return nullptr;
  }

  // Declared first and so destroyed last, after the members that may still use files in the
  // folder.
  QTemporaryDir dir_;
  testing::FakeService service_;
  testing::FakeClock clock_;
  std::shared_ptr<CapturingLogSink> logs_;
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<SettingsRepository> settings_;
  MemorySecureStore secure_;
  // Refers to secure_, so it must be declared after it.
  SessionStore session_{secure_};
  std::shared_ptr<ApiClient> client_;
  std::unique_ptr<AccelerationCards> cards_;
};

TEST_F(AccelerationTest, ALostAnswerIsRetriedWithTheSameRequestIdAndSpendsOneCard) {
  // The answer never arrives in time (a lost answer): the client gives up and the call is repeated.
  service_.script("POST", QStringLiteral("/speed-stone/accelerate/consume"),
                  FakeReply::json(200, {{"cards", 9}}).delayed(1500));
  // The scripted reply says 9 cards but arrives too late. The repeat gets the service's own
  // answer, 2 - 1 = 1, so a result of 9 would mean the late reply had been taken.
  const AccelerationConsumeResult r = awaitTask(cards_->consume(QStringLiteral("id-1")));
  EXPECT_EQ(r.cards, 1);
  EXPECT_EQ(r.durationMinutes, 30);
  // Two requests under one id: the repeat happens inside a single consume call, and the service
  // can recognise it by the id.
  EXPECT_EQ(consumeIds(), (QStringList{QStringLiteral("id-1"), QStringLiteral("id-1")}));
  EXPECT_EQ(logs_->find(QStringLiteral("acceleration card consume retry")).size(), 1u);
  EXPECT_FALSE(cards_->pendingRequestId().has_value());
}

TEST_F(AccelerationTest, AServerErrorKeepsTheIdAndARefusalDropsIt) {
  service_.script("POST", QStringLiteral("/speed-stone/accelerate/consume"),
                  FakeReply::json(503, {{"message", "busy"}}), 1);
  // The 503 ends this call after one request, unlike a lost answer, and leaves it open whether a
  // card was spent. That is why the id has to be kept.
  ASSERT_NE(consumeFailure(QStringLiteral("id-1")), nullptr);
  EXPECT_EQ(cards_->pendingRequestId(), QStringLiteral("id-1"));
  // The next tap brings a new id, but the unanswered one is sent again.
  ASSERT_EQ(consumeFailure(QStringLiteral("id-2")), nullptr);
  // id-2 was not sent: the second tap went out as id-1 and settled it.
  EXPECT_EQ(consumeIds(), (QStringList{QStringLiteral("id-1"), QStringLiteral("id-1")}));

  // With no cards left the service refuses. That is a definite answer, so the id has no further
  // use.
  service_.state().growth["accelerationCards"] = 0;
  const AppErrorPtr refused = consumeFailure(QStringLiteral("id-3"));
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(cards_->pendingRequestId().has_value());
  ASSERT_EQ(consumeFailure(QStringLiteral("id-4")) != nullptr, true);
  // mid(2) skips the two id-1 calls. id-4 going out under its own name shows that id-3 was not
  // held back for a retry.
  EXPECT_EQ(consumeIds().mid(2), (QStringList{QStringLiteral("id-3"), QStringLiteral("id-4")}));
}

TEST_F(AccelerationTest, TheDailyClaimRunsOnceALocalDayAndAgainAfterAFailure) {
  service_.script("POST", QStringLiteral("/speed-stone/accelerate/daily-claim"),
                  FakeReply::json(500, {{"message", "x"}}));
  // A failed claim comes back as an empty value, not as an exception, and does not use up the day.
  EXPECT_FALSE(awaitTask(cards_->claimDaily()).has_value());
  EXPECT_EQ(awaitTask(cards_->claimDaily()), 3);
  // Empty again, but this time without a request: the count below stays at 2, the failed call and
  // the granted one.
  EXPECT_FALSE(awaitTask(cards_->claimDaily()).has_value());
  EXPECT_EQ(claims(), 2);
  // A day later the local date has changed, so the next claim reaches the service as the third
  // request.
  clock_.advance(std::chrono::hours(24));
  EXPECT_TRUE(awaitTask(cards_->claimDaily()).has_value());
  EXPECT_EQ(claims(), 3);
}

// A sign-in reads the count from the rights statement: it is the one the claim and the spending left.
TEST_F(AccelerationTest, TheRightsStatementReportsTheCountTheClaimAndTheSpendingLeft) {
  const auto statementCards = [this] {
    const nlohmann::json statement = awaitTask(client_->get(QStringLiteral("/user/entitlement")));
    // A missing field gives -1, which matches none of the expected counts.
    return statement.value("accelerationCards", -1);
  };
  EXPECT_EQ(statementCards(), 2);
  EXPECT_EQ(awaitTask(cards_->claimDaily()), 3);
  EXPECT_EQ(statementCards(), 3);
  EXPECT_EQ(awaitTask(cards_->consume(QStringLiteral("id-1"))).cards, 2);
  EXPECT_EQ(statementCards(), 2);
}

TEST_F(AccelerationTest, TheEndTimeExtendsFromItsEndAndSurvivesARestart) {
  AccelerationService service(settings_, &clock_);
  awaitTask(service.restoreState());
  EXPECT_FALSE(service.until().has_value());
  // Taken before the first start, since both expected ends are measured from it.
  const QDateTime start = clock_.nowUtc();
  awaitTask(service.start(std::chrono::minutes(30)));
  clock_.advance(std::chrono::minutes(10));
  // Ten minutes in, another 30 are added to the stored end and not to the present: 30 + 30 = 60
  // minutes after start, where counting from now would give 40.
  awaitTask(service.start(std::chrono::minutes(30)));
  // The settings watch may still deliver the first write's map; it settles on the stored end.
  EXPECT_TRUE(spinUntilTrue([&] { return service.until() == start.addSecs(60 * 60); }));

  // A second service over the same repository stands for the restarted app: it shares no memory
  // with the first and must find the end in the settings.
  AccelerationService restarted(settings_, &clock_);
  awaitTask(restarted.restoreState());
  EXPECT_EQ(restarted.until(), start.addSecs(60 * 60));
  EXPECT_TRUE(restarted.isActiveAt(clock_.now()));
  // The clock is now 130 minutes past start, 70 beyond the end.
  clock_.advance(std::chrono::hours(2));
  EXPECT_FALSE(restarted.isActiveAt(clock_.now()));  // a past end stays stored and no longer counts

  // A stop anywhere reaches every holder through the settings.
  awaitTask(service.stop());
  EXPECT_TRUE(spinUntilTrue([&restarted] { return !restarted.until().has_value(); }));
}

// The count the service answers replaces the held statement's, for the user who spent the card only.
TEST_F(AccelerationTest, TheAnsweredCardCountLandsInTheHeldStatementOfTheSameUser) {
  // Shared so that the test can switch the user later and both the holder and the service see the
  // change through the same reader.
  auto signedIn = std::make_shared<std::optional<QString>>(QStringLiteral("u1"));
  const auto readUser = [signedIn]() -> QCoro::Task<std::optional<QString>> {
    co_return std::optional<QString>(*signedIn);
  };
  auto holder = std::make_shared<ServerEntitlementHolder>(readUser);
  AccelerationService service(settings_, &clock_);
  service.setEntitlementHolder(holder, readUser);
  std::vector<qint64> announced;
  // Records the count of each announcement, with -1 for a holder left without a statement.
  QObject::connect(holder.get(), &ServerEntitlementHolder::changed,
                   [&announced](const auto &value) { announced.push_back(value ? value->accelerationCards : -1); });

  // Nothing held yet: nothing to correct.
  awaitTask(service.setCardCount(3, QStringLiteral("u1")));
  EXPECT_FALSE(holder->value().has_value());
  ServerEntitlement statement;
  statement.accelerationCards = 5;
  statement.concurrent = 4;
  ASSERT_TRUE(awaitTask(holder->set(statement, QStringLiteral("u1"))));
  // Drops what setting the statement announced, so that the list holds the corrections alone.
  announced.clear();

  // The owner is read before the count is known and handed back with it, which lets the service
  // tell whose card was spent.
  const std::optional<QString> owner = awaitTask(service.cardOwner());
  EXPECT_EQ(owner, QStringLiteral("u1"));
  awaitTask(service.setCardCount(4, owner));
  awaitTask(service.setCardCount(4, owner));  // unchanged: not announced again
  EXPECT_EQ(holder->value()->accelerationCards, 4);
  // The correction touches the card count and leaves the other rights as they were.
  EXPECT_EQ(holder->value()->concurrent, 4);
  EXPECT_EQ(announced, std::vector<qint64>{4});

  // The answer arrives after another user signed in: their statement keeps its count.
  *signedIn = QStringLiteral("u2");
  // The owner is still u1 while u2 is signed in, so the 1 is discarded and the 4 stays.
  awaitTask(service.setCardCount(1, owner));
  EXPECT_EQ(holder->value()->accelerationCards, 4);
}

TEST(AccelerationTexts, RemainingTimeDurationAndClaimDay) {
  using std::chrono::milliseconds;
  // The hour appears from 3600 seconds on and is not padded, while minutes and seconds take two
  // digits. A time already past shows as zero.
  EXPECT_EQ(formatAccelerationRemaining(milliseconds((59 * 60 + 59) * 1000)), QStringLiteral("59:59"));
  EXPECT_EQ(formatAccelerationRemaining(milliseconds(3600 * 1000)), QStringLiteral("1:00:00"));
  EXPECT_EQ(formatAccelerationRemaining(milliseconds((10 * 3600 + 5 * 60 + 3) * 1000)), QStringLiteral("10:05:03"));
  EXPECT_EQ(formatAccelerationRemaining(milliseconds(-5000)), QStringLiteral("00:00"));
  const RemoteConfig bundled = RemoteConfig::bundled();
  // A duration of 0 means the answer named none, so the configured value applies, 30 in the
  // bundled configuration. A given duration such as 2000 is passed on unclamped.
  EXPECT_EQ(accelerationDuration(0, bundled).count(), 30);
  EXPECT_EQ(accelerationDuration(2000, bundled).count(), 2000);
  auto configured = [](int minutes) {
    return RemoteConfig::fromResponse(nlohmann::json{{"values", {{"task.accelerate.durationMinutes", minutes}}}});
  };
  // The configured value is held between 1 and 1440 minutes: 0 becomes 1 and 5000 becomes 1440.
  EXPECT_EQ(accelerationDuration(0, configured(0)).count(), 1);
  EXPECT_EQ(accelerationDuration(0, configured(5000)).count(), 1440);
  // The year is padded to four digits, which keeps the day texts equal in length.
  EXPECT_EQ(formatClaimDay(QDateTime(QDate(987, 3, 4), QTime(23, 0))), QStringLiteral("0987-03-04"));
}

}  // namespace
}  // namespace ovra
