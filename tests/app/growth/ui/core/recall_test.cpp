/*
 * Checks how recall tasks and lifecycle profiles are read from JSON, turned into labels and shown
 * on status cards. The first tests call the parsers and the lookup directly, with no service. The
 * card tests prepare the fake service's answer before building a container, because the cards
 * begin reading when they are made. All cards of a container draw on the same task list, each
 * picking its own campaign from it.
 */
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/core/recall_records.h"
#include "app/growth/ui/core/recall_status_card.h"

#include "app/growth/growth_test_fixture.h"

namespace ovra {
namespace {

using RecallJson = nlohmann::json;
using growthtest::FakeReply;

TEST(RecallRecordsTest, StatusAndStageLabels) {
  EXPECT_EQ(recallStatusLabel(QStringLiteral("REWARDED")), QStringLiteral("奖励已发放"));
  EXPECT_EQ(recallStatusLabel(QStringLiteral("rewarded")), QStringLiteral("rewarded"));  // shown as received
  EXPECT_EQ(RecallTask::fromJson(RecallJson::object()).status, QStringLiteral("PENDING"));
  EXPECT_EQ(LifecycleProfile::fromJson({{"stage", "DORMANT"}}).stageLabel, QStringLiteral("沉默用户"));
  EXPECT_EQ(LifecycleProfile::fromJson({{"stage", "VIP_X"}}).stageLabel, QStringLiteral("VIP_X"));
  EXPECT_EQ(LifecycleProfile::fromJson(RecallJson::object()).stageLabel, QStringLiteral("新用户"));
  // Of the four entries, the one with an empty tag and the bare string are dropped without failing
  // the rest; "a" and "b" keep their order.
  const auto tags =
      LifecycleProfile::fromJson({{"tags", RecallJson::array({{{"tag", "a"}}, {{"tag", ""}}, "bare", {{"tag", "b"}}})}})
          .tags;
  EXPECT_EQ(tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// With duplicate campaign ids the earlier entry wins. Ids are compared with case, and a null list
// is accepted and finds nothing.
TEST(RecallRecordsTest, TheFirstTaskOfTheCampaignIsFound) {
  const std::vector<RecallTask> tasks = {{QStringLiteral("c1"), QStringLiteral("first"), QStringLiteral("SENT")},
                                         {QStringLiteral("c1"), QStringLiteral("second"), QStringLiteral("FAILED")}};
  EXPECT_EQ(findRecallTask(&tasks, QStringLiteral("c1"))->campaignName, QStringLiteral("first"));
  EXPECT_FALSE(findRecallTask(&tasks, QStringLiteral("C1")).has_value());
  EXPECT_FALSE(findRecallTask(nullptr, QStringLiteral("c1")).has_value());
}

class RecallCardTest : public growthtest::ServiceFixture {};

TEST_F(RecallCardTest, TheCardShowsTheCampaignOnceTheListIsReadAndWaitsOtherwise) {
  signIn();
  // One task uses camel-case keys and the other snake-case keys; both spellings must be read.
  service.state().growth["recallTasks"] =
      RecallJson::array({{{"campaignId", "c1"}, {"campaignName", "<b>回归</b>"}, {"status", "REWARDED"}},
                         {{"campaign_id", "c2"}, {"campaign_name", "二"}, {"status", "ODD"}}});
  auto container = makeContainer();
  RecallStatusCard known(*container, QStringLiteral("c1"));
  RecallStatusCard odd(*container, QStringLiteral("c2"));
  RecallStatusCard missing(*container, QStringLiteral("c3"));
  // No event loop has run since the cards were made, so the answer cannot have arrived yet.
  EXPECT_EQ(known.lines(), QStringList{QStringLiteral("召回状态同步中…")});  // still loading
  ASSERT_TRUE(growthtest::waitUntil([&] { return known.lines().size() == 2; }));
  EXPECT_EQ(known.lines(), (QStringList{QStringLiteral("活动：<b>回归</b>"), QStringLiteral("奖励状态：奖励已发放")}));
  EXPECT_EQ(odd.lines().value(1), QStringLiteral("奖励状态：ODD"));
  // A campaign absent from the list looks the same as a list still loading, even after the read is
  // done.
  EXPECT_EQ(missing.lines(), QStringList{QStringLiteral("召回状态同步中…")});
  // Campaign names come from the service, so the labels must show markup such as <b> as plain
  // characters.
  for (const QLabel *label : known.findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(service.count("GET", QStringLiteral("/recall/tasks")), 1);  // one read for every card
}

TEST_F(RecallCardTest, AFailedReadIsAnEmptyList) {
  signIn();
  service.script("GET", "/recall/tasks", FakeReply::json(404, {{"message", "none"}}), -1);
  auto container = makeContainer();
  // awaitTask throws when a task fails, so getting a value here shows that the provider turned the
  // 404 into an empty list. The profile below becomes an empty optional in the same way.
  EXPECT_TRUE(growthtest::awaitTask(container->future(recallTasksProvider)).empty());
  service.script("GET", "/lifecycle/profile", FakeReply::json(404, {{"message", "none"}}), -1);
  EXPECT_FALSE(growthtest::awaitTask(container->future(lifecycleProfileProvider)).has_value());
  // The failure is hidden from the cards, which leaves this single log record as its trace.
  EXPECT_EQ(sink->find(QStringLiteral("recall tasks failed"), QStringLiteral("recall.service")).size(), 1u);
}

}  // namespace
}  // namespace ovra
