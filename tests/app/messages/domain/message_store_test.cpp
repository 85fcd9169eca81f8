// The message records, the endpoints and the local copy: a real SQLite file, the fake service over a real
// socket, virtual time.

#include "messages_fixture.h"

#include "app/core/app_error.h"

namespace ovra::messages_test {
namespace {

using testing::FakeReply;
using testing::FakeRequest;

// Types must match the wire text exactly, in upper case and without blanks, and anything else is
// read as system. Campaign and date are accepted in camel and snake case, with camel case winning
// when both are present. A missing date becomes the epoch.
TEST(MessageRecordTest, ReadsTheServiceFieldsLeniently) {
  struct Case {
    const char *name;
    nlohmann::json json;
    MessageType type;
    std::optional<QString> campaignId;
    std::optional<QString> route;
    QDateTime published;
  };
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  // The same instant as the 04:00 UTC text used in the cases.
  const QDateTime noon(QDate(2026, 12, 1), QTime(4, 0), Qt::UTC);
  const std::vector<Case> cases = {
      {"exact wire text",
       {{"type", "GROWTH"}, {"publishedAt", "2026-12-01T04:00:00Z"}},
       MessageType::growth,
       std::nullopt,
       std::nullopt,
       noon},
      {"lower-case type is system", {{"type", "growth"}}, MessageType::system, std::nullopt, std::nullopt, epoch},
      {"type with a blank is system", {{"type", "RECALL "}}, MessageType::system, std::nullopt, std::nullopt, epoch},
      {"snake-case campaign and date",
       {{"type", "RECALL"}, {"campaign_id", "c-9"}, {"published_at", "2026-12-01T04:00:00Z"}},
       MessageType::recall,
       QStringLiteral("c-9"),
       std::nullopt,
       noon},
      {"camel case wins",
       {{"campaignId", "c-1"}, {"campaign_id", "c-2"}},
       MessageType::system,
       QStringLiteral("c-1"),
       std::nullopt,
       epoch},
      {"empty route is none", {{"route", ""}}, MessageType::system, std::nullopt, std::nullopt, epoch},
      {"route kept", {{"route", "/welfare"}}, MessageType::system, std::nullopt, QStringLiteral("/welfare"), epoch},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const MessageItem item = MessageItem::fromJson(c.json);
    EXPECT_EQ(item.type, c.type);
    EXPECT_EQ(item.campaignId, c.campaignId);
    EXPECT_EQ(item.route, c.route);
    EXPECT_EQ(item.publishedAt, c.published);
  }

  struct Audience {
    std::optional<QString> audience;
    bool siteWide;
  };
  // No audience, an empty one and the exact word "ALL" mean everyone. Lower-case "all" is treated
  // like any other audience and is not site-wide.
  for (const Audience &a : std::vector<Audience>{{std::nullopt, true},
                                                 {QString(), true},
                                                 {QStringLiteral("ALL"), true},
                                                 {QStringLiteral("all"), false},
                                                 {QStringLiteral("VIP"), false}}) {
    MessageItem item;
    item.audience = a.audience;
    EXPECT_EQ(isSiteWideAnnouncement(item), a.siteWide) << a.audience.value_or(QStringLiteral("<none>")).toStdString();
  }
}

// A refresh may delete stored rows only when the answer is provably the whole list. Otherwise rows
// that merely did not fit the page would be lost.
TEST_F(MessagesFixture, OnlyACompletePageDropsRowsAndOnlyOfItsType) {
  signIn();
  service.state().messages = nlohmann::json::array({message("s1", "SYSTEM", "2026-12-10T00:00:00Z"),
                                                    message("s2", "SYSTEM", "2026-12-09T00:00:00Z"),
                                                    message("g1", "GROWTH", "2026-12-08T00:00:00Z")});
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  EXPECT_EQ(idsOf("u-1"), (QStringList{"s1", "s2", "g1"}));

  // One of three: the page is not the whole list, nothing goes.
  service.script("GET", "/messages",
                 FakeReply::json(
                     200, {{"items", {message("s1", "SYSTEM", "2026-12-10T00:00:00Z")}}, {"total", 3}, {"offset", 0}}));
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  EXPECT_EQ(idsOf("u-1"), (QStringList{"s1", "s2", "g1"}));

  // A complete, empty page of system messages drops the system rows and keeps the others.
  service.script("GET", "/messages",
                 FakeReply::json(200, {{"items", nlohmann::json::array()}, {"total", 0}, {"offset", 0}}));
  // Zero items of a total of zero is complete, but only for the type asked for. The answer says
  // nothing about g1, so that row has to stay.
  ASSERT_TRUE(testing::awaitTask(messages->refresh(50, MessageType::system)).isSuccess());
  EXPECT_EQ(idsOf("u-1"), (QStringList{"g1"}));
  const FakeRequest sent = service.received("/messages").back();
  EXPECT_EQ(sent.query.queryItemValue("type"), "SYSTEM");
  EXPECT_EQ(sent.query.queryItemValue("limit"), "50");
  // A refresh without arguments sends no query at all and leaves the page size to the service.
  EXPECT_TRUE(service.received("/messages").front().query.isEmpty());

  // The service holds one message now: a refresh of one is complete and leaves only it.
  service.state().messages = nlohmann::json::array({message("n1", "BENEFIT", "2026-12-11T00:00:00Z")});
  // Scripted replies serve one request each, so this refresh reads the service's state again. The
  // page is filled to its limit of 1 and is still complete, because the total is 1 as well. With
  // no type filter, g1 goes too.
  ASSERT_TRUE(testing::awaitTask(messages->refresh(1)).isSuccess());
  EXPECT_EQ(idsOf("u-1"), (QStringList{"n1"}));
}

// The record mixes snake-case and camel-case keys and sets each optional field, so a column lost
// on the way into or out of the database shows up below.
TEST_F(MessagesFixture, StoresPerUserAndRoundTripsEveryField) {
  nlohmann::json full = message("r1", "RECALL", "2026-12-10T08:30:00Z", true, true);
  full["campaign_id"] = "spring";
  full["route"] = "/welfare";
  full["audience"] = "ALL";
  full["readAt"] = "2026-12-11T01:00:00Z";
  full["expiresAt"] = "2027-01-01T00:00:00Z";
  service.state().messages = nlohmann::json::array({full});

  // Nobody signed in: the page is answered but nothing is stored.
  service.state().issueTokens();
  // A token without a user id: the request is accepted, but there is no user to store the rows
  // under.
  testing::awaitTask(session.saveTokens(service.state().accessToken, std::nullopt));
  const Result<MessagePage> anonymous = testing::awaitTask(messages->refresh());
  ASSERT_TRUE(anonymous.isSuccess());
  EXPECT_EQ(anonymous.value().items.size(), 1u);
  EXPECT_TRUE(testing::awaitTask(messages->cachedMessages()).empty());
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 0);

  signIn();
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  // Read back from the local copy with a type filter; the system filter further down must find
  // nothing.
  const std::vector<MessageItem> items = testing::awaitTask(messages->cachedMessages(MessageType::recall));
  ASSERT_EQ(items.size(), 1u);
  const MessageItem &item = items.front();
  EXPECT_EQ(item.title, "标题 r1");
  EXPECT_EQ(item.campaignId, QStringLiteral("spring"));
  EXPECT_EQ(item.route, QStringLiteral("/welfare"));
  EXPECT_TRUE(item.pinned);
  EXPECT_TRUE(item.read);
  EXPECT_EQ(item.publishedAt, QDateTime(QDate(2026, 12, 10), QTime(8, 30), Qt::UTC));
  EXPECT_EQ(item.readAt, QDateTime(QDate(2026, 12, 11), QTime(1, 0), Qt::UTC));
  EXPECT_EQ(item.expiresAt, QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_TRUE(testing::awaitTask(messages->cachedMessages(MessageType::system)).empty());
  // Time is virtual, so the sync stamp can be compared exactly.
  EXPECT_EQ(rowsOf("u-1").front().syncedAt, clock.nowUtc());

  // Another user sees none of it.
  testing::awaitTask(session.setCurrentUserId(QStringLiteral("u-2")));
  EXPECT_TRUE(testing::awaitTask(messages->cachedMessages()).empty());
}

// The list holds 50 entries: pinned messages first, however old, then the newest of the rest. Both
// parts run from newest to oldest.
TEST_F(MessagesFixture, ListsTwoPinnedThenTheFortyEightNewest) {
  signIn();
  nlohmann::json all = nlohmann::json::array();
  const QDateTime base(QDate(2026, 10, 1), QTime(0, 0), Qt::UTC);
  // Message i is published i hours after the base, so a higher number is newer.
  for (int i = 0; i < 60; ++i) {
    const bool pinned = i == 3 || i == 7;  // two old ones pinned
    all.push_back(message("m" + std::to_string(i), "SYSTEM",
                          base.addSecs(3600LL * i).toString(Qt::ISODate).toStdString(), pinned));
  }
  service.state().messages = all;
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());

  const std::vector<MessageItem> items = testing::awaitTask(messages->cachedMessages());
  ASSERT_EQ(items.size(), 50u);
  EXPECT_EQ(items[0].id, "m7");
  EXPECT_EQ(items[1].id, "m3");
  // Position 2 holds m59 and position 49 holds m12. The older unpinned ones, m0 to m11 without m3
  // and m7, fall outside the limit.
  for (int k = 2; k < 50; ++k) EXPECT_EQ(items[k].id, QStringLiteral("m%1").arg(59 - (k - 2))) << k;
}

// The service's read state wins over the local one. A mark that never reached the service is
// undone by the next refresh.
TEST_F(MessagesFixture, ARefreshBringsBackTheServicesReadState) {
  signIn();
  service.state().messages = nlohmann::json::array({message("a", "SYSTEM", "2026-12-10T00:00:00Z")});
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  // Written straight to the database, past the service, so the service still holds the message as
  // unread.
  testing::awaitTask(database->messagesDao().markRead("a", clock.nowUtc()));
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 0);

  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 1);
}

// The id contains a slash and a space. Left unencoded, the slash would split the path into two
// segments and miss the route. As a%2Fb%20c it stays one segment, and the service decodes it back
// to the full id.
TEST_F(MessagesFixture, MarkReadSendsTheIdAsOneEncodedSegment) {
  signIn();
  service.state().messages = nlohmann::json::array(
      {message("a/b c", "SYSTEM", "2026-12-10T00:00:00Z"), message("x", "GROWTH", "2026-12-09T00:00:00Z")});
  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());

  const Result<int> marked = testing::awaitTask(messages->markRead("a/b c"));
  ASSERT_TRUE(marked.isSuccess()) << marked.error()->message().toStdString();
  // The value fits the messages still unread, here only x, and not the number just marked:
  // mark-all below marks one row and yields 0.
  EXPECT_EQ(marked.value(), 1);
  const QList<FakeRequest> all = service.received();
  ASSERT_FALSE(all.isEmpty());
  EXPECT_EQ(all.back().method, "POST");
  EXPECT_EQ(all.back().encodedPath, "/api/v1/messages/a%2Fb%20c/read");
  EXPECT_EQ(all.back().param("id"), "a/b c");
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 1);

  // An empty id is refused before anything is sent.
  const qsizetype before = service.received().size();
  const Result<int> empty = testing::awaitTask(messages->markRead(QString()));
  ASSERT_TRUE(empty.isFailure());
  EXPECT_EQ(empty.error()->code(), AppErrorCode::validationFailed);
  EXPECT_EQ(empty.error()->message(), "消息不存在");
  // The count of requests has not moved, so the refusal came from the client.
  EXPECT_EQ(service.received().size(), before);

  // A failed mark leaves the row alone.
  service.script("POST", "/messages/:id/read", FakeReply::json(500, {{"message", "boom"}}));
  EXPECT_TRUE(testing::awaitTask(messages->markRead("x")).isFailure());
  // The row is marked only after the service has agreed. Marking x first would show it as read
  // here while the service still counts it.
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 1);
  EXPECT_EQ(logged("message mark-read failed"), 1);

  // Mark-all reads the service's answer and marks the user's rows.
  const Result<int> all_read = testing::awaitTask(messages->markAllRead());
  ASSERT_TRUE(all_read.isSuccess());
  EXPECT_EQ(all_read.value(), 0);
  // x was still unread locally after the failed mark, so a drop to 0 shows that mark-all changed
  // the rows too.
  EXPECT_EQ(testing::awaitTask(messages->countCachedUnread()), 0);
}

TEST_F(MessagesFixture, UnreadCountFallsBackToTheLocalCopy) {
  signIn();
  service.state().messages = nlohmann::json::array({message("a", "SYSTEM", "2026-12-10T00:00:00Z"),
                                                    message("b", "SYSTEM", "2026-12-09T00:00:00Z"),
                                                    message("c", "SYSTEM", "2026-12-08T00:00:00Z", false, true)});
  // Two unread although the request asks for a single message, so the number is taken from the
  // service's answer and not counted from the returned items.
  EXPECT_EQ(testing::awaitTask(messages->messageUnreadCount()), 2);
  EXPECT_EQ(service.received("/messages").back().query.queryItemValue("limit"), "1");

  ASSERT_TRUE(testing::awaitTask(messages->refresh()).isSuccess());
  // Makes the two sources differ: the service would say 2 and the local copy says 1. The result
  // below therefore shows which one was used.
  testing::awaitTask(database->messagesDao().markRead("a", clock.nowUtc()));
  service.script("GET", "/messages", FakeReply::json(503, {{"message", "down"}}));
  // The 503 is not passed on to the caller. The local count is returned instead, and the failure
  // is visible only in the log, once for the refresh and once for the fallback.
  EXPECT_EQ(testing::awaitTask(messages->messageUnreadCount()), 1);
  EXPECT_EQ(logged("unread sync failed, falling back to cache"), 1);
  EXPECT_EQ(logged("messages refresh failed"), 1);
}

}  // namespace
}  // namespace ovra::messages_test
