// Feedback records, the form's length rules and the endpoints over the fake service.

#include "app/core/net/api_client.h"
#include "app/core/net/platform_word.h"
#include "app/messages/domain/feedback_api.h"
#include "app/messages/domain/feedback_form.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using testing::FakeReply;

// Case is ignored but blanks are not trimmed: "RePlied" matches, while "replied " falls back to
// pending. An unknown type such as "bug" becomes other, and an empty reply reads as no reply.
TEST(FeedbackRecordTest, MatchesTypeAndStatusAfterUpperCasing) {
  struct Case {
    nlohmann::json json;
    FeedbackType type;
    FeedbackStatus status;
    std::optional<QString> reply;
  };
  const std::vector<Case> cases = {
      {{{"type", "feature"}, {"status", "replied"}, {"reply", "好的"}},
       FeedbackType::feature,
       FeedbackStatus::replied,
       QStringLiteral("好的")},
      {{{"type", "Feature"}, {"status", "RePlied"}}, FeedbackType::feature, FeedbackStatus::replied, std::nullopt},
      {{{"type", "REPORT"}, {"status", "replied "}}, FeedbackType::report, FeedbackStatus::pending, std::nullopt},
      {{{"type", "bug"}, {"reply", ""}}, FeedbackType::other, FeedbackStatus::pending, std::nullopt},
      {nlohmann::json::object(), FeedbackType::other, FeedbackStatus::pending, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json.dump());
    const FeedbackItem item = FeedbackItem::fromJson(c.json);
    EXPECT_EQ(item.type, c.type);
    EXPECT_EQ(item.status, c.status);
    EXPECT_EQ(item.reply, c.reply);
  }
  // A record without a date gets the epoch and not an invalid QDateTime.
  EXPECT_EQ(FeedbackItem::fromJson(nlohmann::json::object()).createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

TEST(FeedbackFormTest, CountsUserPerceivedCharactersOfTheTrimmedText) {
  struct Case {
    QString text;
    int length;
    QString counter;
    std::optional<QString> missing;
    bool canSubmit;
  };
  // Ten characters are needed after trimming, so nine letters between blanks lack one. Blank text
  // cannot be submitted but shows no hint either. A thumb with a skin tone is several code points
  // and counts as 1. The joined family counts as 1 too, and with the inner space and two
  // characters that makes 4, so 6 are missing.
  const std::vector<Case> cases = {
      {QStringLiteral("  abcdefghi  "), 9, "9/500", QStringLiteral("还差 1 个字"), false},
      {QStringLiteral("abcdefghij"), 10, "10/500", std::nullopt, true},
      {QStringLiteral("   \n "), 0, "0/500", std::nullopt, false},
      {QStringLiteral("👍🏽"), 1, "1/500", QStringLiteral("还差 9 个字"), false},
      {QStringLiteral("👨‍👩‍👧 好用"), 4, "4/500", QStringLiteral("还差 6 个字"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const int length = feedbackContentLength(c.text);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(feedbackCounterText(length), c.counter);
    EXPECT_EQ(feedbackMissingText(length), c.missing);
    EXPECT_EQ(feedbackCanSubmit(length, false), c.canSubmit);
    // The flag as true blocks submission at every length, even one that is long enough.
    EXPECT_FALSE(feedbackCanSubmit(length, true));
  }
  // The limit never cuts a character in half.
  EXPECT_EQ(clipToGraphemes(QStringLiteral("ab👍🏽c"), 3), QStringLiteral("ab👍🏽"));
  // Text under the limit comes back unchanged.
  EXPECT_EQ(clipToGraphemes(QStringLiteral("ab"), 3), QStringLiteral("ab"));
}

class FeedbackApiTest : public ::testing::Test {
 protected:
  // The service has to be started before its base URL is read, and the tokens issued before one is
  // copied. The client's token provider keeps that copy, so tokens issued later would not reach
  // it.
  void SetUp() override {
    ASSERT_NE(service.start(), 0u);
    service.state().issueTokens();
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.4.0+120");
    const QString token = service.state().accessToken;
    client = ApiClient::create(
        settings, [token]() -> QCoro::Task<std::optional<QString>> { co_return token; }, nullptr);
    api = std::make_unique<FeedbackApi>(*client);
  }

  // Members are destroyed in reverse order, so the api goes before the client it refers to, and
  // the service goes last.
  testing::FakeService service{testing::FakeServiceState{}};
  std::unique_ptr<ApiClient> client;
  std::unique_ptr<FeedbackApi> api;
};

TEST_F(FeedbackApiTest, SubmitSendsItsKeysInOrderAndLeavesOutEmptyOnes) {
  // Content and contact are padded with blanks here and must arrive trimmed.
  testing::awaitTask(api->submit(FeedbackType::report, QStringLiteral("  内容有十个字以上的反馈  "),
                                 QStringLiteral("  13800000000 "), QStringLiteral("1.4.0+120"),
                                 QStringLiteral("Linux PC"), QStringLiteral("Debian 12")));
  // A contact of blanks only and the null strings count as empty, so their keys are left out of
  // the body. The platform is not an argument and is still sent.
  testing::awaitTask(api->submit(FeedbackType::feature, QStringLiteral("第二条反馈内容足够长了"), QStringLiteral("   "),
                                 QString(), QString(), QString()));
  const QList<testing::FakeRequest> sent = service.received("/feedback");
  ASSERT_EQ(sent.size(), 2);
  // The bodies are compared as text, which makes the key order matter. ordered_json keeps the
  // order of insertion, whereas plain nlohmann::json would sort the keys by name.
  EXPECT_EQ(sent[0].body.toStdString(), nlohmann::ordered_json({{"type", "REPORT"},
                                                                {"content", "内容有十个字以上的反馈"},
                                                                {"contact", "13800000000"},
                                                                {"appVersion", "1.4.0+120"},
                                                                {"platform", kPlatformWord},
                                                                {"deviceModel", "Linux PC"},
                                                                {"osVersion", "Debian 12"}})
                                            .dump());
  EXPECT_EQ(
      sent[1].body.toStdString(),
      nlohmann::ordered_json({{"type", "FEATURE"}, {"content", "第二条反馈内容足够长了"}, {"platform", kPlatformWord}})
          .dump());

  // The newest entry comes first, so the second submission is at the front. The limit of 20 is the
  // api's own default, as the call passes none.
  const std::vector<FeedbackItem> mine = testing::awaitTask(api->mine());
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine.front().content, "第二条反馈内容足够长了");
  EXPECT_EQ(service.received("/feedback/mine").front().query.queryItemValue("limit"), "20");
}

TEST_F(FeedbackApiTest, ServiceCodesHaveTheirOwnTexts) {
  // With one submission allowed per day, the first uses up the allowance and the second is refused
  // by the service's own rule, without a scripted reply.
  service.state().feedbackDailyLimit = 1;
  testing::awaitTask(
      api->submit(FeedbackType::issue, QStringLiteral("第一条反馈的内容足够长"), std::nullopt, {}, {}, {}));
  // The error is kept as an exception_ptr because that is what feedbackErrorMessage takes. It
  // stays null if nothing is thrown, which the assertion below catches.
  std::exception_ptr limited;
  try {
    testing::awaitTask(
        api->submit(FeedbackType::issue, QStringLiteral("第二条反馈的内容足够长"), std::nullopt, {}, {}, {}));
  } catch (...) {
    limited = std::current_exception();
  }
  ASSERT_TRUE(limited);
  EXPECT_EQ(feedbackErrorMessage(limited), "今天提交的次数用完了，明天再来");

  // Here the code FEEDBACK_TOO_FREQUENT selects the text, and the service's message "slow down"
  // must not reach the user.
  service.script("POST", "/feedback",
                 FakeReply::json(429, {{"message", "slow down"}, {"code", "FEEDBACK_TOO_FREQUENT"}}));
  std::exception_ptr tooFast;
  try {
    testing::awaitTask(
        api->submit(FeedbackType::issue, QStringLiteral("第三条反馈的内容足够长"), std::nullopt, {}, {}, {}));
  } catch (...) {
    tooFast = std::current_exception();
  }
  EXPECT_EQ(feedbackErrorMessage(tooFast), "提交太快了，请稍后再试");

  // The unread count reads "count" only when it is a number.
  service.state().feedbackUnread = 2;
  EXPECT_EQ(testing::awaitTask(api->unreadCount()), 2);
  service.script("GET", "/feedback/unread-count", FakeReply::json(200, {{"count", "3"}}));
  // The text "3" is not converted, so the count falls to 0 instead of failing.
  EXPECT_EQ(testing::awaitTask(api->unreadCount()), 0);
  testing::awaitTask(api->markRead());
  // Read from the service's state, so the mark must have arrived there and not just changed
  // something on the client.
  EXPECT_EQ(service.state().feedbackUnread, 0);
}

}  // namespace
}  // namespace ovra
