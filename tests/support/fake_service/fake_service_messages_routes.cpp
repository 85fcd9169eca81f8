// The message and feedback endpoints of the fake service, over FakeServiceState::messages and ::feedback.

#include "support/fake_service/fake_service.h"

#include <QDateTime>

namespace ovra::testing {

// Named, not anonymous: the fake service is compiled in unity batches with the other route files.
namespace message_routes {

// Takes the inner handler as an argument and runs it at once, so the route lambdas below can pass
// a plain function or a lambda of their own. Without a valid session the inner handler is not run
// and the state stays as it was.
FakeReply whenSignedIn(const FakeRequest &request, FakeServiceState &state,
                       const std::function<FakeReply(const FakeRequest &, FakeServiceState &)> &inner) {
  return isAuthorized(request, state) ? inner(request, state) : unauthorizedReply();
}

// Adds the condition as 0 or 1. A message without a "read" member counts as unread, and the
// is_object test comes first because value() throws on other JSON types.
int unreadMessages(const FakeServiceState &state) {
  int unread = 0;
  for (const auto &message : state.messages) unread += message.is_object() && !message.value("read", false);
  return unread;
}

// Filters by type first and cuts to the limit afterwards, so "total" is the number of matches
// before the cut, while "unread" ignores the filter. With the demo messages, type=SYSTEM and
// limit=1 give one item, total 2 and unread 4.
FakeReply listMessages(const FakeRequest &request, FakeServiceState &state) {
  const QString type = request.query.queryItemValue(QStringLiteral("type"));
  // The flag tells a missing or unreadable limit, which means no cut, from an explicit limit=0,
  // which gives an empty list.
  bool limited = false;
  const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limited);
  nlohmann::json matching = nlohmann::json::array();
  for (const auto &message : state.messages) {
    if (!type.isEmpty() && QString::fromStdString(message.value("type", std::string())) != type) continue;
    matching.push_back(message);
  }
  nlohmann::json items = nlohmann::json::array();
  for (const auto &message : matching) {
    if (limited && int(items.size()) >= limit) break;
    items.push_back(message);
  }
  return FakeReply::json(
      200, {{"items", items}, {"total", matching.size()}, {"unread", unreadMessages(state)}, {"offset", 0}});
}

// Answers with the unread count taken after the change, so a client can update its badge without
// listing again. Marking a message twice succeeds and moves "readAt" forward.
FakeReply markMessageRead(const FakeRequest &request, FakeServiceState &state) {
  const std::string id = request.param(QStringLiteral("id")).toStdString();
  // The loop variable has to be a reference, or the marks would land on a copy and be lost.
  for (auto &message : state.messages) {
    if (message.value("id", std::string()) == id) {
      message["read"] = true;
      message["readAt"] = nowIsoText();
      return FakeReply::json(200, {{"unread", unreadMessages(state)}});
    }
  }
  return FakeReply::json(404, {{"message", "消息不存在"}, {"code", "MESSAGE_NOT_FOUND"}});
}

FakeReply markAllMessagesRead(const FakeRequest &, FakeServiceState &state) {
  for (auto &message : state.messages) {
    message["read"] = true;
    message["readAt"] = nowIsoText();
  }
  // The loop has just marked the whole list, so the count is known to be 0 without counting.
  return FakeReply::json(200, {{"unread", 0}});
}

// Counts the entries created on the current local calendar day, not in the last 24 hours, so the
// allowance starts afresh at local midnight.
int submittedToday(const FakeServiceState &state) {
  const QDate today = QDate::currentDate();
  int count = 0;
  for (const auto &entry : state.feedback) {
    const QDateTime created =
        QDateTime::fromString(QString::fromStdString(entry.value("createdAt", std::string())), Qt::ISODateWithMs);
    // The stored time is converted to local time before its date is taken, to match currentDate().
    // An entry whose time is missing or unreadable counts as not from today.
    count += created.isValid() && created.toLocalTime().date() == today;
  }
  return count;
}

// Content is checked before the daily limit, so an empty submission gets 400 even when the
// allowance is used up, and a refused one is not stored and does not count. A body that is not an
// object is treated as empty content, which also makes the body.value calls further down valid.
FakeReply submitFeedback(const FakeRequest &request, FakeServiceState &state) {
  const nlohmann::json body = request.json();
  const std::string content = body.is_object() ? body.value("content", std::string()) : std::string();
  if (content.empty()) return FakeReply::json(400, {{"message", "content required"}, {"code", "VALIDATION_FAILED"}});
  // A limit of 0 or less switches the check off. With a limit of 2, the third submission of the
  // day finds 2 >= 2 and gets 429.
  if (state.feedbackDailyLimit > 0 && submittedToday(state) >= state.feedbackDailyLimit)
    return FakeReply::json(429, {{"message", "daily limit"}, {"code", "FEEDBACK_DAILY_LIMIT"}});
  // The id comes from the list's size, so after the single demo entry the next one is "fb-2". This
  // gives distinct ids as long as entries are not removed from the list. A missing contact is
  // stored as null.
  nlohmann::json entry = {
      {"id", "fb-" + std::to_string(state.feedback.size() + 1)},
      {"type", body.value("type", std::string("OTHER"))},
      {"content", content},
      {"contact", body.contains("contact") ? body["contact"] : nlohmann::json()},
      {"status", "PENDING"},
      {"createdAt", nowIsoText()},
      {"reply", nullptr},
      {"repliedAt", nullptr},
  };
  // Inserting at the front keeps the list newest first, which myFeedback relies on when it cuts to
  // a limit.
  state.feedback.insert(state.feedback.begin(), entry);
  return FakeReply::json(200, entry);
}

// Listing does not clear the unread reply count; a client does that with a separate POST to
// "/feedback/read".
FakeReply myFeedback(const FakeRequest &request, FakeServiceState &state) {
  bool limited = false;
  const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&limited);
  nlohmann::json items = nlohmann::json::array();
  for (const auto &entry : state.feedback) {
    if (limited && int(items.size()) >= limit) break;
    items.push_back(entry);
  }
  return FakeReply::json(200, {{"items", items}});
}

}  // namespace message_routes

void installMessageEndpoints(FakeService &service) {
  using namespace message_routes;
  service.route("GET", "/messages", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, listMessages);
  });
  // One variable segment: an id holding "/" or " " arrives encoded, and the request keeps the path as sent.
  service.route("POST", "/messages/:id/read", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, markMessageRead);
  });
  // This path has two segments and the pattern above has three, so "read-all" is not taken for a
  // message id.
  service.route("POST", "/messages/read-all", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, markAllMessagesRead);
  });
  service.route("POST", "/feedback", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, submitFeedback);
  });
  service.route("GET", "/feedback/mine", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, myFeedback);
  });
  service.route("POST", "/feedback/read", [](const FakeRequest &request, FakeServiceState &state) {
    // Resets only the counter. The entries carry no read mark of their own, so the counter is the
    // sole record of unseen replies.
    return whenSignedIn(request, state, [](const FakeRequest &, FakeServiceState &s) {
      s.feedbackUnread = 0;
      return FakeReply::json(200, {{"ok", true}});
    });
  });
  service.route("GET", "/feedback/unread-count", [](const FakeRequest &request, FakeServiceState &state) {
    return whenSignedIn(request, state, [](const FakeRequest &, FakeServiceState &s) {
      return FakeReply::json(200, {{"count", s.feedbackUnread}});
    });
  });
}

// The starting inbox of an account that has no stored data yet; switchDataTo uses it when such an
// account becomes current. The publish time is taken at the call.
nlohmann::json welcomeMessages() {
  return nlohmann::json::array({
      {{"id", "m-welcome"},
       {"type", "SYSTEM"},
       {"title", "欢迎加入 Orvane"},
       {"read", false},
       {"publishedAt", nowIsoText()},
       {"body", "账号已创建。粘贴磁力链接即可把资源加入云盘。"}},
  });
}

// Replaces the messages, the feedback and its unread count outright, so anything held there before
// is lost; other members stay as they are. Four of the six messages are unread, and the two read
// ones let a client show both looks.
void FakeServiceState::addDemoMessagesAndFeedback() {
  // Writes the same format with milliseconds that submittedToday reads back. The sample feedback
  // is two days old, so it does not use up today's allowance.
  const auto at = [](int daysAgo) {
    return QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString(Qt::ISODateWithMs).toStdString();
  };
  messages = nlohmann::json::array({
      {{"id", "m-system-1"},
       {"type", "SYSTEM"},
       {"title", "服务升级公告"},
       {"audience", "ALL"},
       {"pinned", true},
       {"read", false},
       {"publishedAt", at(0)},
       {"body", "【升级内容】\n1. 云盘列表加载更快\n- 🎁 新用户礼包已上线\n- 修复了若干**已知问题**\n\n感谢你的支持。"}},
      {{"id", "m-system-2"},
       {"type", "SYSTEM"},
       {"title", "春节期间客服安排"},
       {"audience", "ALL"},
       {"read", true},
       {"publishedAt", at(3)},
       {"body", "春节期间客服回复可能稍慢，请耐心等待。"}},
      {{"id", "m-growth-1"},
       {"type", "GROWTH"},
       {"title", "等级提升"},
       {"read", false},
       {"publishedAt", at(1)},
       {"route", "/growth"},
       {"body", "恭喜你升到 **Lv.3**，新的特权已开放。"}},
      {{"id", "m-benefit-1"},
       {"type", "BENEFIT"},
       {"title", "加速卡到账"},
       {"read", false},
       {"publishedAt", at(2)},
       {"route", "/welfare"},
       {"body", "· 2 张加速卡已发放到你的账户"}},
      {{"id", "m-recall-1"},
       {"type", "RECALL"},
       {"title", "回归礼"},
       {"read", false},
       {"publishedAt", at(4)},
       {"campaignId", "recall-spring"},
       {"body", "好久不见，完成回归任务可领取奖励。"}},
      {{"id", "m-security-1"},
       {"type", "SECURITY"},
       {"title", "新设备登录提醒"},
       {"read", true},
       {"publishedAt", at(6)},
       {"route", "/settings"},
       {"body", "你的账号在一台新设备上登录，如非本人操作请修改密码。"}},
  });
  feedback = nlohmann::json::array({
      {{"id", "fb-1"},
       {"type", "ISSUE"},
       {"content", "播放大文件时偶尔会卡顿一下，希望能优化。"},
       {"contact", nullptr},
       {"status", "REPLIED"},
       {"createdAt", at(2)},
       {"reply", "感谢反馈，我们已在新版本中优化了缓冲策略。"},
       {"repliedAt", at(1)}},
  });
  // Matches the one sample entry above, which already has a reply.
  feedbackUnread = 1;
}

}  // namespace ovra::testing
