/*
 * Drives the growth service through its repository and API client against the fake service,
 * checking both the requests that go out and what comes back to the caller. Server errors reach
 * the caller as failed results or, for reports, only as log lines. The last two tests stand apart:
 * one covers the masking of user ids, the other loads the profile and tasks through the
 * container's providers instead of the objects built here.
 */
#include "app/growth/domain/core/growth_service.h"
#include "app/growth/domain/core/growth_providers.h"

#include "app/growth/growth_test_fixture.h"

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::FakeReply;

class GrowthServiceTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    // The user id is read through a callback, so the repository asks the session each time instead
    // of keeping the id from setup.
    repository = std::make_unique<GrowthRepository>(GrowthApi(*client), [this] { return session.currentUserId(); });
    growth = std::make_unique<GrowthService>(*repository);
  }
  std::unique_ptr<GrowthRepository> repository;
  // Declared after the repository it is built from, so it is destroyed first.
  std::unique_ptr<GrowthService> growth;
};

TEST_F(GrowthServiceTest, ClaimSendsTheCodeAsOneEncodedSegment) {
  service.state().growth["tasks"] = {{{"code", "a/b"}, {"claimable", true}, {"reward", {{"crystal", 7}}}}};
  // The surrounding spaces are trimmed before the code is encoded, and the slash becomes %2F so
  // that it cannot split the path.
  const Result<TaskClaimResult> claimed = awaitTask(growth->claimTask(QStringLiteral("  a/b ")));
  ASSERT_TRUE(claimed.isSuccess()) << claimed.error()->message().toStdString();
  EXPECT_EQ(claimed.value().grantedCrystal, 7);
  EXPECT_EQ(sentPaths(), QStringList{QStringLiteral("/growth/tasks/a%2Fb/claim")});
}

TEST_F(GrowthServiceTest, ABlankCodeFailsWithoutARequest) {
  for (const QString &code : {QString(), QStringLiteral("   ")}) {
    const Result<TaskClaimResult> claimed = awaitTask(growth->claimTask(code));
    ASSERT_TRUE(claimed.isFailure());
    EXPECT_EQ(claimed.error()->code(), AppErrorCode::validationFailed);
    EXPECT_EQ(claimed.error()->message(), QStringLiteral("任务不存在"));
    // Sending the same blank code again cannot succeed, so the error is not marked as retryable.
    EXPECT_FALSE(claimed.error()->retryable());
  }
  EXPECT_TRUE(service.received().isEmpty());
}

TEST_F(GrowthServiceTest, ReportBodiesCarryOnlyNonBlankTextsInOrder) {
  awaitTask(growth->reportParseSuccess(QStringLiteral("  ")));
  awaitTask(growth->reportDownloadComplete({1024, std::nullopt, 61, QStringLiteral("t1")}));
  awaitTask(growth->reportDownloadComplete({5, QStringLiteral(" abc "), 2, QStringLiteral(" ")}));
  awaitTask(growth->reportAppLaunch());
  QList<QByteArray> bodies;
  for (const auto &request : service.received()) bodies << request.body;
  // A blank hash leaves an empty object, an absent hash or a blank task id drops just that key,
  // and " abc " is sent trimmed. The app launch report has no body at all, which differs from
  // "{}".
  EXPECT_EQ(bodies, (QList<QByteArray>{"{}", R"({"bytes":1024,"seconds":61,"taskId":"t1"})",
                                       R"({"infoHash":"abc","bytes":5,"seconds":2})", ""}));
}

TEST_F(GrowthServiceTest, FailuresBecomeResultsAndLogLines) {
  service.script("POST", "/growth/app-launch", FakeReply::json(500, {{"message", "boom"}}));
  awaitTask(growth->reportAppLaunch());  // never throws
  // A refused check-in shows up twice in the log below, once from the repository and once from the
  // service.
  service.script("POST", "/growth/check-in", FakeReply::json(409, {{"code", "ALREADY_CHECKED_IN"}}));
  const Result<CheckInResult> checked = awaitTask(growth->checkIn());
  ASSERT_TRUE(checked.isFailure());
  service.script("GET", "/growth/profile", FakeReply::json(503, {{"message", "down"}}));
  EXPECT_TRUE(awaitTask(growth->loadProfile()).isFailure());

  QStringList lines;
  for (const auto &record : sink->records()) lines << record.tag + u':' + record.message;
  EXPECT_TRUE(lines.contains(QStringLiteral("growth.repository:app launch report failed")));
  EXPECT_TRUE(lines.contains(QStringLiteral("growth.repository:check-in failed")));
  EXPECT_TRUE(lines.contains(QStringLiteral("growth.service:check-in rejected")));
  EXPECT_TRUE(lines.contains(QStringLiteral("growth.repository:growth profile failed")));
}

// At most eight leading characters are shown. An id of exactly eight would be revealed in full
// that way, so it is masked completely; from nine on, the prefix appears. A missing and an empty
// id both read as anonymous.
TEST_F(GrowthServiceTest, UserIdsAreMaskedForLogs) {
  const std::vector<std::pair<std::optional<QString>, QString>> cases = {
      {std::nullopt, QStringLiteral("anonymous")},
      {QString(), QStringLiteral("anonymous")},
      {QStringLiteral("12345678"), QStringLiteral("***")},
      {QStringLiteral("123456789"), QStringLiteral("12345678***")},
  };
  for (const auto &[id, masked] : cases) {
    // The id lives in the lambda object, not in the coroutine frame, so the reader must outlive
    // the task; awaiting it within the loop body ensures that.
    GrowthUserIdReader reader = [id]() -> QCoro::Task<std::optional<QString>> { co_return id; };
    EXPECT_EQ(awaitTask(maskUserIdForLog(reader)), masked);
  }
}

TEST_F(GrowthServiceTest, TheAppWideValuesLoadThroughTheContainer) {
  auto container = makeContainer();
  const GrowthProfile profile = awaitTask(container->future(growthProfileProvider));
  EXPECT_EQ(profile.level.levelName, QStringLiteral("进阶达人"));
  const std::vector<GrowthTask> tasks = awaitTask(container->future(growthTasksProvider));
  // Compared with the fake's own list, so the test still holds when its sample tasks change.
  EXPECT_EQ(tasks.size(), service.state().growth["tasks"].size());
}

}  // namespace
}  // namespace ovra
