/*
 * Runs a small growth and wallet service on one JSON object. Each handler obtains it through
 * growthOf, which fills in what is absent, so routes work in any order and from an empty state.
 * Plain reads return a key of that object, while check-in, task claims and exchanges change it
 * through shared helpers: credit moves the balance and the ledger together, advanceTasks counts
 * events towards tasks, and addGrowth raises the level. Reports only make a task claimable; the
 * reward is paid by a separate claim.
 */
#include "support/fake_service/fake_service.h"
#include "support/fake_service/fake_service_rights_routes.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

// The growth programme (profile, tasks, check-in, claims and the three activity reports), the recall and
// lifecycle reads, and the crystal wallet (rules, balance, ledger, exchange, orders, the daily card claim
// and the rights summary), over the state's "growth" object.
namespace ovra::testing {

namespace {

using J = nlohmann::json;

std::string isoNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

std::string isoDaysAgo(int days) {
  return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate).toStdString();
}

// The status and the two flags are stored as given, so each row has to agree with itself: a
// finished task waiting for its claim is COMPLETED with claimable true, while one already paid is
// COMPLETED with claimable false and claimed true. The growth reward is 10 for every task made
// here.
J demoTask(const char *code, const char *type, const char *title, const char *group, int target, int progress,
           int crystal, const char *status, bool claimable, bool claimed = false) {
  const bool once = std::string(group) == "newbie";
  return {{"code", code},
          {"type", type},
          {"title", title},
          {"period", once ? "once" : "daily"},
          {"group", group},
          {"target", target},
          {"progress", progress},
          {"status", status},
          {"claimable", claimable},
          {"claimed", claimed},
          {"reward", {{"crystal", crystal}, {"growth", 10}}}};
}

// The extra fields depend on the scene, such as "value" for cards or "vipDays" for membership.
// They are merged last, so an extra key with the same name would replace a common one.
J demoProduct(const char *code, const char *name, const char *scene, int cost, J extra) {
  J product = {{"code", code}, {"name", name}, {"scene", scene}, {"cost", cost}};
  product.update(extra);
  return product;
}

// Demo content for every key the state does not hold yet.
J &growthOf(FakeServiceState &state) {
  // Each key is tested on its own, so a state prepared with some keys keeps them and gets demo
  // content only for the rest. Once a key exists it is left alone, which is what lets the
  // handlers' changes last. The returned reference is the state's own object, not a copy.
  J &g = state.growth;
  if (!g.is_object()) g = J::object();
  if (!g.contains("profile")) {
    // The stored ratio has to fit the two figures beside it, 260 / 500 = 0.52; addGrowth
    // recomputes it only when growth is added.
    g["profile"] = {
        {"profile",
         {{"level", 3},
          {"levelName", "进阶达人"},
          {"growthValue", 260},
          {"nextLevelGrowth", 500},
          {"progressRatio", 0.52},
          {"levelBenefits",
           {{"capacityBonusBytes", 10737418240LL},
            {"taskBonus", 1},
            {"crystalBonusPct", 5},
            {"nextLevelCrystalBonusPct", 10}}}}},
        {"checkIn",
         {{"todayChecked", false},
          {"continuousDays", 2},
          {"cycleDay", 3},
          {"rules", {{"ladder", {5, 5, 10, 10, 15, 15, 30}}, {"chestAmount", 50}}}}},
    };
  }
  if (!g.contains("tasks")) {
    g["tasks"] = J::array({
        demoTask("daily_login", "DAILY_LOGIN", "每日登录", "daily", 1, 1, 5, "COMPLETED", true),
        demoTask("daily_download", "DOWNLOAD", "完成 1 个下载", "daily", 1, 0, 10, "TODO", false),
        demoTask("daily_ad", "WATCH_AD", "观看激励视频", "daily", 3, 1, 15, "PROCESSING", false),
        demoTask("newbie_check_in", "CHECK_IN", "完成首次签到", "newbie", 1, 0, 20, "TODO", false),
        demoTask("newbie_parse", "FIRST_PARSE", "首次解析磁力链接", "newbie", 1, 1, 30, "COMPLETED", false, true),
        demoTask("newbie_invite", "INVITE_FRIEND", "邀请 1 位好友", "newbie", 1, 0, 50, "TODO", false),
        demoTask("weekly_download", "WEEKLY_DOWNLOAD", "本周完成 10 个下载", "weekly", 10, 4, 60, "PROCESSING", false),
        demoTask("periodic_return", "RETURN", "回归礼包", "periodic", 1, 1, 40, "COMPLETED", true),
    });
  }
  if (!g.contains("rules")) {
    // The exchange handler looks up prices and card counts in this product list, and the ad routes
    // read their ladder and daily limit from the same object, so a change here alters behaviour as
    // well as the answer to the rules request. The capacity product gives its size as text:
    // 53687091200 is 50 × 1024³ bytes.
    g["rules"] = {
        {"rewards", J::array({{{"source", "SIGN_IN"}, {"label", "每日签到"}, {"amount", 5}},
                              {{"source", "TASK"}, {"label", "完成任务"}, {"amount", 10}},
                              {{"source", "WATCH_AD"}, {"label", "观看激励广告"}, {"amount", 10}},
                              {{"source", "INVITE"}, {"label", "邀请好友"}, {"amount", 100}}})},
        {"products",
         J::array(
             {demoProduct("acc_3", "加速卡 ×3", "ACCELERATE", 30, {{"value", 3}, {"durationMinutes", 30}}),
              demoProduct("acc_10", "加速卡 ×10", "ACCELERATE", 90, {{"value", 10}, {"durationMinutes", 30}}),
              demoProduct("conc_1", "并发 +1（24 小时）", "CONCURRENT", 60, {{"value", 1}, {"durationMinutes", 1440}}),
              demoProduct("cap_50g", "云盘扩容 50 GB", "CAPACITY", 120,
                          {{"capacityBytes", "53687091200"}, {"days", 30}}),
              demoProduct("vip_7", "会员 7 天", "VIP", 300, {{"vipDays", 7}})})},
        {"downloadReward", 2},
        {"signIn", {{"ladder", {5, 5, 10, 10, 15, 15, 30}}, {"chest", 50}}},
        {"adRewardLadder", {10, 8, 6, 5}},
        {"adRewardDailyLimit", 4},
    };
  }
  // The balance is a figure of its own and is not summed from the ledger: the demo rows below add
  // up to 85, while this says 128.
  if (!g.contains("balance")) g["balance"] = {{"balance", 128}, {"todayEarned", 15}};
  if (!g.contains("transactions")) {
    // Newest first, the order that credit keeps by inserting at the front. The last row carries no
    // description, so a client has to cope with its absence.
    g["transactions"] = J::array({
        {{"amount", 5}, {"type", "SIGN_IN"}, {"createdAt", isoDaysAgo(0)}, {"description", "第 2 天签到"}},
        {{"amount", 10}, {"type", "TASK"}, {"createdAt", isoDaysAgo(1)}, {"description", "完成 1 个下载"}},
        {{"amount", -30}, {"type", "EXCHANGE"}, {"createdAt", isoDaysAgo(2)}, {"description", "加速卡 ×3"}},
        {{"amount", 100}, {"type", "REGISTER"}, {"createdAt", isoDaysAgo(3)}},
    });
  }
  if (!g.contains("orders")) {
    g["orders"] =
        J::array({{{"productName", "加速卡 ×3"}, {"cost", 30}, {"status", "SUCCESS"}, {"completedAt", isoDaysAgo(2)}}});
  }
  if (!g.contains("summary")) {
    // Lists are spelled out with J::array because nlohmann::json has to guess what a bare braced
    // list means, and takes a list of two-item lists that each start with a string for an object.
    g["summary"] = {{"vip", false},
                    {"concurrent", 3},
                    {"benefits", J::array({{{"type", "SPEED_UP"}, {"value", 3}, {"unit", "COUNT"}}})},
                    {"sources", J::array({"SPEED_STONE"})}};
  }
  accelerationCardsOf(state);
  if (!g.contains("recallTasks")) {
    g["recallTasks"] =
        J::array({{{"id", "r1"}, {"campaignId", "comeback_2026"}, {"campaignName", "老友回归礼"}, {"status", "SENT"}}});
  }
  if (!g.contains("lifecycle")) {
    g["lifecycle"] = {{"userId", state.sessionUserId.toStdString()},
                      {"stage", "ACTIVE"},
                      {"tags", J::array({{{"tag", "downloader"}}})},
                      {"score", 60}};
  }
  // Maps a request id to the order it produced, which is how exchange recognises a repeated
  // request.
  if (!g.contains("exchangeRequests")) g["exchangeRequests"] = J::object();
  return g;
}

// Takes a FakeHandler and not a plain function pointer, because answerWith and itemsOf pass
// lambdas that capture their key.
FakeHandler growthSignedIn(FakeHandler inner) {
  return [inner = std::move(inner)](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? inner(request, state) : unauthorizedReply();
  };
}

// A fixed answer from the state's growth object.
FakeHandler answerWith(const char *key) {
  // The state is read on every request, so the answer follows changes made by other handlers. Only
  // the pointer to the key is captured, so the text has to live as long as the route, as a string
  // literal does.
  return growthSignedIn(
      [key](const FakeRequest &, FakeServiceState &state) { return FakeReply::json(200, growthOf(state)[key]); });
}

// Answers with the first entries of a list, wrapped in "items". The limit counts from the front,
// so for the ledger and the orders, which grow at the front, it gives the most recent ones. A
// limit that is absent, not a number or zero means no cap.
FakeHandler itemsOf(const char *key) {
  return growthSignedIn([key](const FakeRequest &request, FakeServiceState &state) {
    const J &all = growthOf(state)[key];
    const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
    J items = J::array();
    for (const J &item : all) {
      if (limit > 0 && int(items.size()) >= limit) break;
      items.push_back(item);
    }
    return FakeReply::json(200, {{"items", items}});
  });
}

// Counts progress towards the unclaimed tasks of one type; a task that reaches its target becomes claimable.
void advanceTasks(J &g, const char *type, int by) {
  for (J &task : g["tasks"]) {
    // Claimed tasks are passed over, so that a later event cannot make a paid task claimable a
    // second time.
    if (task.value("type", std::string()) != type || task.value("claimed", false)) continue;
    const int target = std::max(1, task.value("target", 1));
    // Progress stops at the target. One event takes a task at 4 of 10 to 5 and PROCESSING, and a
    // task at 0 of 1 to 1, COMPLETED and claimable. A target below 1 is treated as 1, so it still
    // takes an event to finish.
    const int progress = std::min(target, task.value("progress", 0) + by);
    task["progress"] = progress;
    const bool done = progress >= target;
    task["status"] = done ? "COMPLETED" : "PROCESSING";
    task["claimable"] = done;
  }
}

// Growth moves the level bar; each level asks for twice the growth of the one before.
void addGrowth(J &g, int growth) {
  if (growth <= 0) return;
  J &level = g["profile"]["profile"];
  int value = level.value("growthValue", 0) + growth;
  int next = level.value("nextLevelGrowth", 0);
  // The value is never reset on a level change; only the goal doubles. From 495 of 500, a gain of
  // 10 gives 505, one level more, a goal of 1000 and a ratio of 0.505. A large gain can pass
  // several levels in one call. A goal of 0 or less skips the loop, since doubling it would never
  // get past the value, and shows a full bar.
  while (next > 0 && value >= next) {
    level["level"] = level.value("level", 0) + 1;
    next *= 2;
  }
  level["growthValue"] = value;
  level["nextLevelGrowth"] = next;
  level["progressRatio"] = next > 0 ? double(value) / double(next) : 1.0;
}

// The one place in this file where the wallet changes, for income and spending alike. A negative
// amount lowers the balance but not "todayEarned". It does not check whether the balance covers
// the amount, so exchange does that beforehand. An amount of 0 still leaves a ledger row. The
// object has to come from growthOf: reading a default from a missing balance would throw.
void credit(J &g, int amount, const char *type, const std::string &description) {
  g["balance"]["balance"] = g["balance"].value("balance", 0) + amount;
  if (amount > 0) g["balance"]["todayEarned"] = g["balance"].value("todayEarned", 0) + amount;
  g["transactions"].insert(
      g["transactions"].begin(),
      J{{"amount", amount}, {"type", type}, {"createdAt", isoNow()}, {"description", description}});
}

FakeReply checkIn(FakeServiceState &state) {
  J &g = growthOf(state);
  J &status = g["profile"]["checkIn"];
  // Tested before anything is written, so a second check-in on a checked day changes neither the
  // streak nor the wallet.
  if (status.value("todayChecked", false)) return errorReply(409, "ALREADY_CHECKED_IN", "今天已经签到过了");
  const J ladder = status["rules"].value("ladder", J::array());
  const int cycleLength = ladder.empty() ? 7 : int(ladder.size());
  // The cycle is as long as the ladder, and the day is forced into it so that day - 1 is a valid
  // index. Day 3 of 5, 5, 10, 10, 15, 15, 30 pays 10. With an empty ladder the length is taken as
  // 7 and the daily amount is 0.
  const int day = std::clamp(status.value("cycleDay", 1), 1, cycleLength);
  const int crystal =
      day <= int(ladder.size()) && ladder[size_t(day - 1)].is_number_integer() ? ladder[size_t(day - 1)].get<int>() : 0;
  // The chest comes only on the last day of the cycle: day 7 pays 30 + 50 = 80, which credit books
  // as one ledger row while the reply lists the two parts apart.
  const int chest = day == cycleLength ? status["rules"].value("chestAmount", 0) : 0;
  const int streak = status.value("continuousDays", 0) + 1;
  status["todayChecked"] = true;
  status["continuousDays"] = streak;
  credit(g, crystal + chest, "SIGN_IN", "每日签到");
  // This only makes a check-in task claimable; its own reward waits for claimTask.
  advanceTasks(g, "CHECK_IN", 1);
  return FakeReply::json(200, {{"continuousDays", streak},
                               {"crystalAwarded", crystal},
                               {"chestAwardedCrystal", chest},
                               {"bonusCrystal", 0},
                               {"dailyCapReached", false},
                               {"cycleDay", day}});
}

// Pays a finished task once. Claiming daily_login from the demo state adds 5 crystals (128 to 133)
// and 10 growth (260 to 270).
FakeReply claimTask(const FakeRequest &request, FakeServiceState &state) {
  J &g = growthOf(state);
  const std::string code = request.param(QStringLiteral("code")).toStdString();
  for (J &task : g["tasks"]) {
    if (task.value("code", std::string()) != code) continue;
    const int crystal = task["reward"].value("crystal", 0);
    // Has to come before the claimable test: a paid task has claimable false, so a repeated claim
    // would otherwise get a 400 and not the "alreadyClaimed" answer.
    if (task.value("claimed", false))
      return FakeReply::json(200, {{"alreadyClaimed", true}, {"taskCode", code}, {"grantedCrystal", 0}});
    if (!task.value("claimable", false)) return errorReply(400, "TASK_NOT_CLAIMABLE", "任务尚未完成");
    task["claimed"] = true;
    task["claimable"] = false;
    credit(g, crystal, "TASK", task.value("title", code));
    addGrowth(g, task["reward"].value("growth", 0));
    return FakeReply::json(200, {{"alreadyClaimed", false},
                                 {"taskCode", code},
                                 {"growth", task["reward"].value("growth", 0)},
                                 {"grantedCrystal", crystal},
                                 {"bonusCrystal", 0}});
  }
  return errorReply(404, "TASK_NOT_FOUND", "任务不存在");
}

FakeReply exchange(const FakeRequest &request, FakeServiceState &state) {
  J &g = growthOf(state);
  const J body = request.json();
  const std::string productCode = body.is_object() ? body.value("productCode", std::string()) : std::string();
  const std::string requestId = body.is_object() ? body.value("requestId", std::string()) : std::string();
  // A repeat is answered before the product and balance checks, so a retry gets its order even
  // when the first purchase used up the crystals. The order is copied, so the "duplicate" mark
  // goes into this reply only and the stored one keeps false.
  if (!requestId.empty() && g["exchangeRequests"].contains(requestId)) {
    J order = g["exchangeRequests"][requestId];
    order["duplicate"] = true;
    return FakeReply::json(200, order);
  }
  const J *product = nullptr;
  // The search runs to the end, so if two products share a code the later one is sold. The pointer
  // stays good through the purchase, because nothing below changes the rules.
  for (const J &candidate : g["rules"]["products"])
    if (candidate.value("code", std::string()) == productCode) product = &candidate;
  if (!product) return errorReply(404, "SPEED_STONE_PRODUCT_NOT_FOUND", "商品不存在");
  const int cost = product->value("cost", 0);
  // A balance equal to the cost is enough. A refused request is not remembered, so the same
  // request id can be sent again once there are enough crystals.
  if (g["balance"].value("balance", 0) < cost) return errorReply(400, "SPEED_STONE_INSUFFICIENT", "晶石不足");
  const std::string name = product->value("name", productCode);
  // Charged as a negative amount: buying acc_3 with 128 crystals leaves 98 and adds a ledger row
  // of -30, after which the card count goes up by 3.
  credit(g, -cost, "EXCHANGE", name);
  if (product->value("scene", std::string()) == "ACCELERATE")
    accelerationCardsOf(state) = accelerationCardsOf(state).get<int>() + product->value("value", 0);
  const J order = {
      {"productName", name}, {"cost", cost}, {"status", "SUCCESS"}, {"duplicate", false}, {"completedAt", isoNow()}};
  g["orders"].insert(g["orders"].begin(), order);
  // An order without a request id is kept under a random key. Sending such a request again
  // therefore counts as a new purchase and is charged again.
  const std::string key =
      requestId.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : requestId;
  g["exchangeRequests"][key] = order;
  return FakeReply::json(200, order);
}

// Gives one card per UTC day. The day of the last grant is kept as text and compared for equality,
// so a missing entry counts as not yet claimed. A second claim on the same day is not an error: it
// returns the current number of cards with "granted" 0.
FakeReply dailyCardClaim(FakeServiceState &state) {
  J &g = growthOf(state);
  const std::string today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toStdString();
  J &cards = accelerationCardsOf(state);
  int granted = 0;
  if (g.value("dailyCardDay", std::string()) != today) {
    granted = 1;
    g["dailyCardDay"] = today;
    cards = cards.get<int>() + granted;
  }
  return FakeReply::json(200, {{"cards", cards}, {"granted", granted}});
}

FakeReply accepted() { return FakeReply::json(200, {{"ok", true}}); }

}  // namespace

// Builds the object without touching a state; the caller has to store it. It must be kept in step
// with growthOf: a user key added there and forgotten here would show demo content to a new
// account. Only daily_login starts out claimable, so the first 5 crystals can be collected at
// once.
nlohmann::json newAccountGrowth(const QString &userId) {
  // Every key a signed-in user reads, so growthOf adds no demo values; the rules are the service's own
  // and come from there.
  return {
      {"profile",
       {{"profile",
         {{"level", 1},
          {"levelName", "新手"},
          {"growthValue", 0},
          {"nextLevelGrowth", 100},
          {"progressRatio", 0.0},
          {"levelBenefits",
           {{"capacityBonusBytes", 0}, {"taskBonus", 0}, {"crystalBonusPct", 0}, {"nextLevelCrystalBonusPct", 2}}}}},
        {"checkIn",
         {{"todayChecked", false},
          {"continuousDays", 0},
          {"cycleDay", 1},
          {"rules", {{"ladder", {5, 5, 10, 10, 15, 15, 30}}, {"chestAmount", 50}}}}}}},
      {"tasks", J::array({
                    demoTask("daily_login", "DAILY_LOGIN", "每日登录", "daily", 1, 1, 5, "COMPLETED", true),
                    demoTask("daily_download", "DOWNLOAD", "完成 1 个下载", "daily", 1, 0, 10, "TODO", false),
                    demoTask("newbie_check_in", "CHECK_IN", "完成首次签到", "newbie", 1, 0, 20, "TODO", false),
                    demoTask("newbie_parse", "FIRST_PARSE", "首次解析磁力链接", "newbie", 1, 0, 30, "TODO", false),
                    demoTask("newbie_invite", "INVITE_FRIEND", "邀请 1 位好友", "newbie", 1, 0, 50, "TODO", false),
                })},
      {"balance", {{"balance", 0}, {"todayEarned", 0}}},
      {"transactions", J::array()},
      {"orders", J::array()},
      {"summary", {{"vip", false}, {"concurrent", 3}, {"benefits", J::array()}, {"sources", J::array()}}},
      {"accelerationCards", 0},
      {"recallTasks", J::array()},
      {"lifecycle", {{"userId", userId.toStdString()}, {"stage", "NEW"}, {"tags", J::array()}, {"score", 0}}},
      {"exchangeRequests", J::object()},
  };
}

void installGrowthEndpoints(FakeService &service) {
  service.route("GET", "/growth/profile", answerWith("profile"));
  // The list is wrapped in an object under "tasks", unlike the answerWith routes, which send the
  // stored value itself.
  service.route("GET", "/growth/tasks", growthSignedIn([](const FakeRequest &, FakeServiceState &state) {
                  return FakeReply::json(200, {{"tasks", growthOf(state)["tasks"]}});
                }));
  service.route("POST", "/growth/check-in",
                growthSignedIn([](const FakeRequest &, FakeServiceState &state) { return checkIn(state); }));
  // One variable segment: the code arrives as sent (a slash inside it stays %2F) and is recorded so.
  service.route("POST", "/growth/tasks/:code/claim", growthSignedIn(claimTask));
  // The reports count towards the tasks they complete (and are recorded: FakeService::received).
  for (const auto &[report, type] :
       {std::pair{"/growth/parse-success", "FIRST_PARSE"}, std::pair{"/growth/app-launch", "DAILY_LOGIN"}})
    service.route("POST", QString::fromLatin1(report),
                  growthSignedIn([type](const FakeRequest &, FakeServiceState &state) {
                    // A report about a task that is already finished or claimed changes nothing
                    // but still gets a 200, so a client may send it again.
                    advanceTasks(growthOf(state), type, 1);
                    return accepted();
                  }));
  service.route("POST", "/growth/download-complete", growthSignedIn([](const FakeRequest &, FakeServiceState &state) {
                  // One download counts towards both kinds of task: in the demo state
                  // daily_download goes to 1 of 1 and becomes claimable, while weekly_download
                  // goes from 4 to 5 of 10. A new account has no weekly task, so there the second
                  // call finds nothing to change.
                  J &g = growthOf(state);
                  advanceTasks(g, "DOWNLOAD", 1);
                  advanceTasks(g, "WEEKLY_DOWNLOAD", 1);
                  return accepted();
                }));

  service.route("GET", "/recall/tasks", itemsOf("recallTasks"));
  service.route("GET", "/lifecycle/profile", answerWith("lifecycle"));

  // The rules and the balance are sent straight from the state, so a check-in, a claim or an
  // exchange shows up in the next balance request.
  service.route("GET", "/speed-stone/rules", answerWith("rules"));
  service.route("GET", "/speed-stone/balance", answerWith("balance"));
  service.route("GET", "/speed-stone/transactions", itemsOf("transactions"));
  service.route("POST", "/speed-stone/exchange", growthSignedIn(exchange));
  service.route("GET", "/speed-stone/exchange/orders", itemsOf("orders"));
  service.route("POST", "/speed-stone/accelerate/daily-claim",
                growthSignedIn([](const FakeRequest &, FakeServiceState &state) { return dailyCardClaim(state); }));
  service.route("GET", "/user/entitlement/summary", answerWith("summary"));
}

}  // namespace ovra::testing
