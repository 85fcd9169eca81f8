/*
 * Runs upload passes through flush() and checks the returned counts, the requests the fake service
 * saw and the rows left behind. A pass is skipped without a session, with collection off, during
 * the back-off after a failure or while another pass runs. Otherwise it gives up events at the
 * attempt limit, sends one batch with the oldest first, and then marks it synced or counts a
 * failed attempt. Tests insert into the store directly, so no queued flush interferes. Each
 * setRemote() replaces all earlier remote values, and keys it leaves out return to their defaults.
 */
#include "analytics_fixture.h"

#include <QSet>

namespace ovra::testing {
namespace {

using std::chrono::seconds;

class AnalyticsUploaderTest : public AnalyticsFixture {};

TEST_F(AnalyticsUploaderTest, WithoutSessionEveryPassIsSkipped) {
  store({event(QStringLiteral("e1"))});
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::skipped);
  EXPECT_EQ(uploadRequests(), 0);
  EXPECT_EQ(pending().size(), 1u);
}

TEST_F(AnalyticsUploaderTest, SuccessSendsOldestFirstAndMarksSynced) {
  signIn();
  // Inserted out of order on purpose: 30, 20 and 10 seconds ago must arrive as old, mid, new.
  store({event(QStringLiteral("new"), 10), event(QStringLiteral("old"), 30), event(QStringLiteral("mid"), 20)});

  const BatchUploadResult result = awaitTask(stack_->uploader.flush());
  // The numbers are uploaded, accepted, failed and dropped, in that order.
  EXPECT_EQ(result, (BatchUploadResult{BatchUploadStatus::uploaded, 3, 3, 0, 0}));
  EXPECT_EQ(receivedIds(), (QStringList{"old", "mid", "new"}));

  // The body is the upload form: no user id or bookkeeping, properties as key/value pairs.
  const nlohmann::json sent = service_.state().events[0];
  EXPECT_FALSE(sent.contains("userId"));
  EXPECT_FALSE(sent.contains("attempts"));
  EXPECT_EQ(sent["properties"], nlohmann::json::parse(R"([{"key":"tab","value":"home"}])"));
  EXPECT_TRUE(QString::fromStdString(sent["occurredAt"]).endsWith(QStringLiteral(".000Z")));

  // Uploaded rows stay in the table with a sync time. They only stop being pending, so the next
  // pass finds nothing and sends no request.
  for (const auto &row : rows()) EXPECT_TRUE(row.syncedAt.has_value()) << row.id.toStdString();
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::empty);
  EXPECT_EQ(uploadRequests(), 1);
}

struct FailureCase {
  const char *label;
  FakeReply reply;
};

// Adds the failure parameter to the uploader fixture, so each kind of failure runs the whole test
// on a fresh database and service.
class UploadFailureTest : public AnalyticsUploaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UploadFailureTest, KeepsTheBatchAndWaitsOutTheBackOff) {
  signIn();
  setRemote({{"event.upload.retryBackoffSeconds", 120}});
  store({event(QStringLiteral("a"), 2), event(QStringLiteral("b"), 1)});
  // Every request fails until cleared: the network stack may quietly resend a request whose connection
  // was dropped.
  service_.script("POST", QStringLiteral("/events"), GetParam().reply, -1);

  EXPECT_EQ(awaitTask(stack_->uploader.flush()), (BatchUploadResult{BatchUploadStatus::failed, 0, 0, 2, 0}));
  service_.clearScripts();
  // Resets the request count, so the check inside the back-off sees only requests made after the
  // failed pass.
  service_.clearReceived();
  const auto afterFailure = pending();
  ASSERT_EQ(afterFailure.size(), 2u);
  // A failed request counts as one attempt for each event in its batch, stamped with the virtual
  // time.
  for (const auto &e : afterFailure) {
    EXPECT_EQ(e.attempts, 1);
    EXPECT_EQ(e.lastAttemptAt, clock_.nowUtc());
  }
  EXPECT_TRUE(logs_->contains(QStringLiteral("batch upload failed, will retry")));

  // Inside the back-off nothing is tried, whoever starts the pass.
  clock_.advance(seconds(119));
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::skipped);
  EXPECT_EQ(uploadRequests(), 0);

  // The back-off ends exactly at 120 s: 119 s was still too early.
  clock_.advance(seconds(1));
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::uploaded);
  EXPECT_EQ(receivedIds(), (QStringList{"a", "b"}));
  EXPECT_TRUE(pending().empty());
}

// A 200 status alone isn't success: a body that is a JSON array fails the pass like a server error
// does.
INSTANTIATE_TEST_SUITE_P(Failures, UploadFailureTest,
                         ::testing::Values(FailureCase{"server_error", FakeReply::json(500, {{"message", "boom"}})},
                                           FailureCase{"dropped_connection", FakeReply::dropped()},
                                           FailureCase{"refused_token", FakeReply::json(403, {{"message", "no"}})},
                                           FailureCase{"body_not_an_object",
                                                       FakeReply::text(200, "[1,2]", "application/json")}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(AnalyticsUploaderTest, AnswerWithoutCountsStillMarksSynced) {
  signIn();
  store({event(QStringLiteral("x"))});
  service_.script("POST", QStringLiteral("/events"), FakeReply::text(200, ""));
  // The uploaded count comes from the batch that was sent, the accepted count from the answer. An
  // empty body therefore gives 1 and 0, and the event is still synced.
  EXPECT_EQ(awaitTask(stack_->uploader.flush()), (BatchUploadResult{BatchUploadStatus::uploaded, 1, 0, 0, 0}));
  service_.script("POST", QStringLiteral("/events"), FakeReply::json(200, {{"accepted", 1}, {"duplicated", "2"}}));
  store({event(QStringLiteral("y"))});
  // Accepted adds the duplicates and reads numeric text: 1 + "2" gives 3, although only one event
  // was sent.
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).accepted, 3);
  EXPECT_TRUE(pending().empty());
}

TEST_F(AnalyticsUploaderTest, BatchSizeLeavesTheRestForTheNextPass) {
  signIn();
  std::vector<AnalyticsEvent> events;
  // Ids run from e00, 100 seconds old, to e50, 50 seconds old. The default batch takes the 50
  // oldest, which leaves e50, the newest, for the second pass.
  for (int i = 0; i < 51; ++i) events.push_back(event(QStringLiteral("e%1").arg(i, 2, 10, QChar(u'0')), 100 - i));
  store(events);

  EXPECT_EQ(awaitTask(stack_->uploader.flush()).uploaded, 50);
  EXPECT_EQ(receivedIds().size(), 50);
  EXPECT_FALSE(receivedIds().contains(QStringLiteral("e50")));
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).uploaded, 1);
  EXPECT_EQ(receivedIds().last(), QStringLiteral("e50"));
}

TEST_F(AnalyticsUploaderTest, EventsAtTheAttemptLimitAreGivenUpWithoutRequest) {
  signIn();
  setRemote({{"event.upload.maxAttempts", 3}});
  // Attempts of 3 and 7 against a limit of 3: both reaching and exceeding it count as spent.
  store({event(QStringLiteral("spent1"), 3, 3), event(QStringLiteral("spent2"), 2, 7)});
  // The status is uploaded even though nothing was sent; the dropped count tells what the pass
  // did.
  EXPECT_EQ(awaitTask(stack_->uploader.flush()), (BatchUploadResult{BatchUploadStatus::uploaded, 0, 0, 0, 2}));
  EXPECT_EQ(uploadRequests(), 0);
  EXPECT_TRUE(pending().empty());
  const auto dropped = logs_->find(QStringLiteral("analytics events over retry limit dropped"));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].data.value("count", 0), 2);
}

TEST_F(AnalyticsUploaderTest, LastAllowedAttemptFailsThenTheEventIsNeverSentAgain) {
  signIn();
  setRemote({{"event.upload.maxAttempts", 2}, {"event.upload.retryBackoffSeconds", 5}});
  // The failed pass raises tired from 1 to 2 attempts, which is the limit, and fresh from 0 to 1.
  store({event(QStringLiteral("tired"), 2, 1), event(QStringLiteral("fresh"), 1, 0)});
  service_.script("POST", QStringLiteral("/events"), FakeReply::json(503, {{"message", "later"}}));
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).failed, 2);

  // Once the back-off is over, one pass does both: it drops tired without sending it and uploads
  // fresh.
  clock_.advance(seconds(5));
  EXPECT_EQ(awaitTask(stack_->uploader.flush()), (BatchUploadResult{BatchUploadStatus::uploaded, 1, 1, 0, 1}));
  EXPECT_EQ(receivedIds(), QStringList{QStringLiteral("fresh")});

  // Lowering the limit remotely gives up what already reached it.
  store({event(QStringLiteral("once"), 0, 1)});
  // The stored event has one attempt, which was below the old limit of 2 but meets the new one.
  setRemote({{"event.upload.maxAttempts", 1}});
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).dropped, 1);
  EXPECT_EQ(receivedIds().size(), 1);
}

TEST_F(AnalyticsUploaderTest, OnePassAtATime) {
  signIn();
  store({event(QStringLiteral("only"))});
  // The delayed answer keeps the first pass in flight while the second is tried.
  service_.script("POST", QStringLiteral("/events"), FakeReply::json(200, {{"accepted", 1}}).delayed(100));
  // Not awaited yet: flush() must begin its pass when called, or the second call would be the one
  // that uploads.
  auto first = stack_->uploader.flush();
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::skipped);
  EXPECT_EQ(awaitTask(std::move(first)).status, BatchUploadStatus::uploaded);
  EXPECT_EQ(uploadRequests(), 1);
  // The flag is cleared again: the next pass runs (and finds nothing).
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::empty);
}

TEST_F(AnalyticsUploaderTest, SwitchedOffCollectionSkipsPasses) {
  signIn();
  store({event(QStringLiteral("kept"))});
  setRemote({{"event.collect.enabled", false}});
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).status, BatchUploadStatus::skipped);
  // A skipped pass leaves the event pending, so it goes out as soon as collection is on again.
  setRemote({{"event.collect.enabled", true}});
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).uploaded, 1);
}

TEST_F(AnalyticsUploaderTest, RestartUploadsWhatWasStoredBefore) {
  store({event(QStringLiteral("before-restart"), 5)});
  stack_.reset();  // the app ends while signed out

  signIn();
  // Opens the same temporary folder, so the new stack finds the row the old one wrote.
  stack_ = makeStack();
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).uploaded, 1);
  EXPECT_EQ(receivedIds(), QStringList{QStringLiteral("before-restart")});
}

TEST_F(AnalyticsUploaderTest, RetentionDeletesOldSyncedEventsAtMostEverySixHours) {
  signIn();
  const qint64 day = 86400;
  store({event(QStringLiteral("ancient"), 31 * day)});
  setRemote({{"event.retention.days", 0}});
  awaitTask(stack_->uploader.flush());
  EXPECT_EQ(rows().size(), 1u);  // 0 keeps everything

  // A new uploader (a restart) prunes on its first successful pass.
  stack_ = makeStack();
  setRemote({{"event.retention.days", 30}});
  // Pruning follows a successful upload, so there must be something to send. At 29 days the recent
  // event is inside the limit, while the 31-day-old one is past it.
  store({event(QStringLiteral("recent"), 29 * day), event(QStringLiteral("trigger"))});
  awaitTask(stack_->uploader.flush());
  QSet<QString> left;
  for (const auto &row : rows()) left.insert(row.id);
  EXPECT_EQ(left, (QSet<QString>{"recent", "trigger"}));
  const auto pruned = logs_->find(QStringLiteral("analytics events pruned"));
  ASSERT_EQ(pruned.size(), 1u);
  EXPECT_EQ(pruned[0].data.dump(), R"({"count":1,"retentionDays":30})");

  // Within six hours of that prune nothing more is deleted; at six hours the next prune runs.
  setRemote({{"event.retention.days", 1}});
  // Under the one-day limit the recent event is now overdue, yet three rows remain because only
  // five hours have passed.
  clock_.advance(std::chrono::hours(5));
  store({event(QStringLiteral("t2"))});
  awaitTask(stack_->uploader.flush());
  EXPECT_EQ(rows().size(), 3u);
  clock_.advance(std::chrono::hours(1));
  store({event(QStringLiteral("t3"))});
  awaitTask(stack_->uploader.flush());
  left.clear();
  for (const auto &row : rows()) left.insert(row.id);
  // Six hours after the last prune, the recent event goes. The trigger is only six hours old and
  // stays.
  EXPECT_EQ(left, (QSet<QString>{"trigger", "t2", "t3"}));
}

TEST_F(AnalyticsUploaderTest, PendingEventsAreNeverPruned) {
  signIn();
  // With one event per batch only the older one is sent. Both are past the default retention, so
  // the sync time alone decides which row is deleted.
  setRemote({{"event.upload.batchSize", 1}});
  store({event(QStringLiteral("sent-old"), 400 * 86400), event(QStringLiteral("still-pending"), 399 * 86400)});
  EXPECT_EQ(awaitTask(stack_->uploader.flush()).uploaded, 1);
  const auto left = rows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, QStringLiteral("still-pending"));
  EXPECT_FALSE(left[0].syncedAt.has_value());
}

}  // namespace
}  // namespace ovra::testing
