/*
 * Serves the rewarded-ad and display-ad routes from one JSON object, which keeps the sessions, the
 * day's count, the time of the last reward and the reward history. Opening a session checks the
 * placement, then the daily limit, then the cooldown, and stores a CREATED session. Completing it
 * judges the elapsed time, then pays the ladder step for the day's count, stamps the cooldown and
 * adds to the wallet balance and the history. Both steps read the same counters, so a reward paid
 * by one request changes what the next may open. Handlers run only for requests that carry the
 * current access token.
 */
#include "support/fake_service/fake_service.h"

#include <QDateTime>

// Rewarded-ad sessions, today's ad reward figures and the display-ad grants. The service offers no
// rewarded placement by default; setMockAdPlacement switches on one placement shown by the app's
// simulated countdown ("mock"), which the service confirms once the countdown could have run and pays
// on the crystal ladder of the growth rules. Its state lives in the growth state under "ads".
namespace ovra::testing {

namespace {

using AdsJson = nlohmann::json;

// The id published in the config, and the one a session request has to send as "placement" to be
// matched by adsPlacementOf.
constexpr const char *kMockPlacementId = "mock_reward";

// Creates the missing levels on the way, so callers can index "sessions" without a check. A growth
// object made here holds only "ads"; growthOf later adds its own keys around it, because it fills
// in just the ones that are absent.
AdsJson &adsStateOf(FakeServiceState &state) {
  if (!state.growth.is_object()) state.growth = AdsJson::object();
  AdsJson &ads = state.growth["ads"];
  if (!ads.is_object()) ads = AdsJson::object();
  if (!ads.contains("sessions")) ads["sessions"] = AdsJson::object();
  return ads;
}

qint64 adsNowMs() { return QDateTime::currentMSecsSinceEpoch(); }

std::string adsIsoAt(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// The day is the local calendar date, whereas adsIsoAt writes UTC, so the count rolls over at
// local midnight.
std::string adsToday() { return QDate::currentDate().toString(Qt::ISODate).toStdString(); }

// The built-in steps equal the ladder in growthOf's demo rules, so the figures agree whether or
// not the growth state has been filled in yet. They apply only while the key is absent: a ladder
// that is present but empty stays empty and pays nothing.
std::vector<int> adsLadder(const FakeServiceState &state) {
  std::vector<int> ladder{10, 8, 6, 5};
  if (state.growth.is_object() && state.growth.contains("rules") && state.growth["rules"].contains("adRewardLadder")) {
    ladder.clear();
    for (const auto &step : state.growth["rules"]["adRewardLadder"])
      if (step.is_number_integer()) ladder.push_back(step.get<int>());
  }
  return ladder;
}

int adsDailyLimit(const FakeServiceState &state) {
  int limit = 0;
  if (state.growth.is_object() && state.growth.contains("rules"))
    limit = state.growth["rules"].value("adRewardDailyLimit", 0);
  // A limit that is absent, zero or negative falls back to one reward per ladder step, which is 4
  // for the steps 10, 8, 6, 5.
  return limit > 0 ? limit : int(adsLadder(state).size());
}

// Today's count; a new day starts from zero.
int adsRewardedToday(AdsJson &ads) {
  // The reset happens on reading, so this has to run before "rewardedToday" is used or raised;
  // otherwise yesterday's count would carry over.
  if (ads.value("rewardedDay", std::string()) != adsToday()) {
    ads["rewardedDay"] = adsToday();
    ads["rewardedToday"] = 0;
  }
  return ads.value("rewardedToday", 0);
}

// Whole seconds until the next reward, rounded up so that the answer reaches 0 only when the wait
// is truly over. With a reward at 10000 ms, a cooldown of 30 and the clock at 38500 ms, 1500 ms
// are left and the result is 2.
int adsCooldownLeft(const AdsJson &ads) {
  const qint64 last = ads.value("lastRewardAtMs", qint64(0));
  const int cooldown = ads.value("cooldownSeconds", 30);
  if (last <= 0) return 0;
  const qint64 leftMs = last + qint64(cooldown) * 1000 - adsNowMs();
  return leftMs > 0 ? int((leftMs + 999) / 1000) : 0;
}

// The pointer leads into the state's own config, so it holds only until "ads.placements" is
// changed or erased. Null means that no placement is configured or none has this id.
const AdsJson *adsPlacementOf(const FakeServiceState &state, const std::string &id) {
  if (!state.configValues.is_object() || !state.configValues.contains("ads.placements")) return nullptr;
  for (const auto &placement : state.configValues["ads.placements"])
    if (placement.is_object() && placement.value("id", std::string()) == id) return &placement;
  return nullptr;
}

AdsJson adsTodayOf(FakeServiceState &state) {
  AdsJson &ads = adsStateOf(state);
  const int rewarded = adsRewardedToday(ads);
  const int limit = adsDailyLimit(state);
  const std::vector<int> ladder = adsLadder(state);
  // The count already paid is the index of the next step: after 1 reward the ladder 10, 8, 6, 5
  // offers 8. Once the ladder or the daily limit is used up the offer is 0.
  const int next = rewarded < int(ladder.size()) && rewarded < limit ? ladder[size_t(rewarded)] : 0;
  return {{"rewarded", rewarded},
          {"dailyLimit", limit},
          {"deviceLimit", limit},
          {"remaining", std::max(0, limit - rewarded)},
          {"nextRewardAmount", next},
          {"cooldownSeconds", ads.value("cooldownSeconds", 30)},
          {"cooldownRemainingSeconds", adsCooldownLeft(ads)}};
}

// Every refusal comes before the serial is raised, so a refused request uses up no id and leaves
// no session behind.
FakeReply startAdSession(const FakeRequest &request, FakeServiceState &state) {
  const AdsJson body = request.json();
  const std::string placementId = body.is_object() ? body.value("placement", std::string()) : std::string();
  const AdsJson *placement = adsPlacementOf(state, placementId);
  if (!placement) return errorReply(404, "AD_PLACEMENT_NOT_FOUND", "广告位不存在");
  AdsJson &ads = adsStateOf(state);
  if (adsRewardedToday(ads) >= adsDailyLimit(state))
    return errorReply(429, "AD_REWARD_LIMIT_REACHED", "今日已看满，明天再来");
  if (const int left = adsCooldownLeft(ads); left > 0)
    return FakeReply::json(429, {{"code", "AD_REWARD_COOLDOWN"},
                                 {"message", "广告冷却中，请稍后再试"},
                                 {"details", {{"retryAfterSeconds", left}}}});
  const int serial = ads.value("serial", 0) + 1;
  ads["serial"] = serial;
  const qint64 now = adsNowMs();
  const int duration = ads.value("mockDurationSeconds", 5);
  AdsJson session{{"id", "ads-" + std::to_string(serial)},
                  {"provider", placement->value("provider", std::string("mock"))},
                  {"placement", placementId},
                  {"requestId", "req-" + std::to_string(serial)},
                  {"status", "CREATED"},
                  {"rewardType", placement->value("rewardType", std::string("ACCELERATE"))},
                  {"expiresAt", adsIsoAt(now + 10 * 60 * 1000)},
                  {"createdAt", adsIsoAt(now)},
                  {"simulated", true},
                  {"payload", {{"mockDurationSeconds", duration}}}};
  // The start time and the countdown are kept beside the session as plain numbers, so
  // completeAdSession can do its sums without parsing the ISO text sent to the client.
  ads["sessions"][session["id"].get<std::string>()] = {
      {"session", session}, {"createdAtMs", now}, {"durationSeconds", duration}};
  return FakeReply::json(200, session);
}

FakeReply completeAdSession(const FakeRequest &request, FakeServiceState &state) {
  AdsJson &ads = adsStateOf(state);
  const std::string id = request.param(QStringLiteral("id")).toStdString();
  if (!ads["sessions"].contains(id)) return errorReply(404, "AD_SESSION_NOT_FOUND", "广告会话不存在");
  // These references stay valid through the insertions below, because nlohmann::json keeps object
  // members in a std::map, where adding a key moves no other.
  AdsJson &kept = ads["sessions"][id];
  AdsJson &session = kept["session"];
  const qint64 now = adsNowMs();
  const std::string status = session.value("status", std::string());
  // Settled sessions are answered as they stand, which keeps a repeated call from paying twice.
  // COMPLETED is not among them, so a session completed too early is judged again on the next call
  // and can still be paid.
  if (status == "REWARDED" || status == "FAILED" || status == "EXPIRED") return FakeReply::json(200, session);
  // The same ten minutes that startAdSession announced in "expiresAt".
  if (now > kept.value("createdAtMs", qint64(0)) + 10 * 60 * 1000) {
    session["status"] = "EXPIRED";
    return FakeReply::json(200, session);
  }
  // A simulated ad pays only once its countdown could have run to its end.
  const qint64 watchedMs = now - kept.value("createdAtMs", qint64(0));
  // One second of slack is allowed: for a 5 second countdown, 4000 ms since creation is enough,
  // while 3999 ms ends as COMPLETED without a reward.
  if (watchedMs + 1000 < qint64(kept.value("durationSeconds", 5)) * 1000) {
    session["status"] = "COMPLETED";
    return FakeReply::json(200, session);
  }
  const int rewarded = adsRewardedToday(ads);
  const std::vector<int> ladder = adsLadder(state);
  // The count before this reward picks the step, so the third ad of the day (2 already paid) earns
  // 6. Beyond the ladder the session is still REWARDED, with an amount of 0.
  const int amount = rewarded < int(ladder.size()) ? ladder[size_t(rewarded)] : 0;
  ads["rewardedToday"] = rewarded + 1;
  ads["lastRewardAtMs"] = now;
  session["status"] = "REWARDED";
  session["rewardedAt"] = adsIsoAt(now);
  session["reward"] = {{"type", session.value("rewardType", std::string("ACCELERATE"))},
                       {"stoneAmount", amount},
                       {"stoneBonus", 0},
                       {"stoneCapped", false}};
  AdsJson &growth = state.growth;
  // Without a balance object the amount shows up only in the session and the history; none is
  // created here.
  if (growth.contains("balance") && growth["balance"].is_object()) {
    growth["balance"]["balance"] = growth["balance"].value("balance", 0) + amount;
    growth["balance"]["todayEarned"] = growth["balance"].value("todayEarned", 0) + amount;
  }
  AdsJson &items = ads["items"];
  if (!items.is_array()) items = AdsJson::array();
  // Newest first, which lets adRewardHistory apply its limit by reading from the front.
  items.insert(items.begin(), AdsJson{{"id", "reward-" + id},
                                      {"rewardType", session["rewardType"]},
                                      {"amount", amount},
                                      {"status", "SUCCESS"},
                                      {"sessionId", id},
                                      {"placement", session["placement"]},
                                      {"provider", session["provider"]},
                                      {"createdAt", adsIsoAt(now)}});
  return FakeReply::json(200, session);
}

// A limit that is absent, not a number or zero returns the whole history. Even this read can write
// to the state, since adsTodayOf resets the count on a new day.
FakeReply adRewardHistory(const FakeRequest &request, FakeServiceState &state) {
  AdsJson &ads = adsStateOf(state);
  const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
  AdsJson items = AdsJson::array();
  if (ads.contains("items"))
    for (const auto &item : ads["items"]) {
      if (limit > 0 && int(items.size()) >= limit) break;
      items.push_back(item);
    }
  return FakeReply::json(200, {{"today", adsTodayOf(state)}, {"items", items}, {"total", items.size()}});
}

FakeReply authorizeDisplay(const FakeRequest &, FakeServiceState &state) {
  AdsJson &ads = adsStateOf(state);
  // Display ads are allowed unless the state says otherwise. A refusal is also a 200, so the
  // caller has to look at "allowed" and not at the status.
  if (!ads.value("displayAllowed", true)) return FakeReply::json(200, {{"allowed", false}, {"retryAfterSeconds", 300}});
  const int serial = ads.value("grantSerial", 0) + 1;
  ads["grantSerial"] = serial;
  return FakeReply::json(200, {{"allowed", true},
                               {"grantId", "grant-" + std::to_string(serial)},
                               {"expiresAt", adsIsoAt(adsNowMs() + 5 * 60 * 1000)}});
}

FakeReply recordDisplayImpression(const FakeRequest &request, FakeServiceState &state) {
  AdsJson &impressions = adsStateOf(state)["impressions"];
  if (!impressions.is_array()) impressions = AdsJson::array();
  impressions.push_back(request.json());
  return FakeReply::json(200, {{"ok", true}});
}

// The token is compared on each request, and a refused one never reaches the handler, so it cannot
// change the ads state.
FakeHandler adsSignedIn(FakeReply (*handler)(const FakeRequest &, FakeServiceState &)) {
  return [handler](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? handler(request, state) : unauthorizedReply();
  };
}

}  // namespace

void setMockAdPlacement(FakeServiceState &state, bool on) {
  if (!state.configValues.is_object()) state.configValues = AdsJson::object();
  if (on)
    state.configValues["ads.placements"] = AdsJson::array({{{"id", kMockPlacementId},
                                                            {"name", "看广告赚晶石"},
                                                            {"rewardType", "ACCELERATE"},
                                                            {"provider", "mock"},
                                                            {"enabled", true},
                                                            {"sort", 1}}});
  else
    state.configValues.erase("ads.placements");
  // Raised on every call, even if the placement was already in the wanted state; GET /config
  // reports the number as "schemaVersion".
  ++state.configVersion;
}

void installAdEndpoints(FakeService &service) {
  service.route("POST", "/ad/sessions", adsSignedIn(startAdSession));
  // The segment name has to stay "id", the name completeAdSession asks the request for.
  service.route("POST", "/ad/sessions/:id/complete", adsSignedIn(completeAdSession));
  service.route("GET", "/ad/rewards/history", adsSignedIn(adRewardHistory));
  service.route("POST", "/ad/display/authorize", adsSignedIn(authorizeDisplay));
  service.route("POST", "/ad/display/impression", adsSignedIn(recordDisplayImpression));
}

}  // namespace ovra::testing
