/*
 * Bills subtitle translation runs for the fake service: a charge uses up one of the day's free
 * runs or takes crystals from a wallet, and a refund gives back what that charge took. Both
 * handlers work on state.subtitleBilling, where a successful charge is recorded under its request
 * id with user, cost, free flag and refunded flag. That record makes both calls repeatable: a
 * second charge or refund with the same id moves no balance. A wrapper checks the session before
 * either handler runs.
 */
#include "support/fake_service/fake_service.h"

#include <QDate>

namespace ovra::testing {

namespace {

// Used when subtitleBilling has no integer under "cost"; the free allowance below works the same
// way for "freePerDay".
constexpr int kSubtitleDefaultCost = 30;
constexpr int kSubtitleDefaultFreePerDay = 1;

FakeReply billingFailure(int status, const char *code, const char *message) {
  return FakeReply::json(status, {{"code", code}, {"message", message}});
}

// Creates the member, or replaces one that is not an object, so callers can index the result
// without checks. The reference points into state, and it stays valid while sibling members are
// added because nlohmann's default object is a std::map.
nlohmann::json &billingMember(FakeServiceState &state, const char *key) {
  if (!state.subtitleBilling.is_object()) state.subtitleBilling = nlohmann::json::object();
  nlohmann::json &value = state.subtitleBilling[key];
  if (!value.is_object()) value = nlohmann::json::object();
  return value;
}

// Takes a const state, so it cannot repair a malformed value as billingMember does; a string or a
// fraction such as 30.5 gives the fallback.
int billingInt(const FakeServiceState &state, const char *key, int fallback) {
  if (!state.subtitleBilling.is_object()) return fallback;
  const auto it = state.subtitleBilling.find(key);
  return it != state.subtitleBilling.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// The signed-in account, or one shared wallet when a test signs in without accounts.
std::string billedUser(const FakeServiceState &state) {
  return state.sessionUserId.isEmpty() ? std::string("default") : state.sessionUserId.toStdString();
}

// Gives "" for a body that is not an object and for an id that is missing or not a string, so
// callers need only one emptiness test.
std::string requestIdOf(const FakeRequest &request) {
  const nlohmann::json body = request.json();
  const auto it = body.is_object() ? body.find("requestId") : body.end();
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The count is stored with its day, so yesterday's count reads as 0 and no reset at midnight is
// needed.
int freeUsedToday(FakeServiceState &state, const std::string &user) {
  const nlohmann::json &used = billingMember(state, "freeUsed")[user];
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  return used.is_object() && used.value("day", std::string()) == today ? used.value("count", 0) : 0;
}

void setFreeUsedToday(FakeServiceState &state, const std::string &user, int count) {
  billingMember(state, "freeUsed")[user] = {{"day", QDate::currentDate().toString(Qt::ISODate).toStdString()},
                                            {"count", count}};
}

int balanceOf(FakeServiceState &state, const std::string &user) {
  const nlohmann::json &balance = billingMember(state, "wallets")[user];
  return balance.is_number_integer() ? balance.get<int>() : 0;
}

// With the defaults and a wallet of 100, the first run of the day is free, the second leaves 70
// and refunding the second brings back 100.
FakeReply subtitleCharge(const FakeRequest &request, FakeServiceState &state) {
  const std::string id = requestIdOf(request);
  if (id.empty()) return billingFailure(400, "VALIDATION_FAILED", "requestId 不能为空");
  if (state.subtitleBilling.is_object() && state.subtitleBilling.value("disabled", false))
    return billingFailure(403, "SUBTITLE_TRANSLATE_DISABLED", "字幕翻译暂未开放");
  const std::string user = billedUser(state);
  const int freePerDay = billingInt(state, "freePerDay", kSubtitleDefaultFreePerDay);
  nlohmann::json &charges = billingMember(state, "charges");
  // Reads the wallet and the free count when called, so it must run after they are updated; a
  // duplicate's receipt shows today's values, not those at the time of the charge.
  auto receipt = [&](const nlohmann::json &entry, bool duplicate) {
    return FakeReply::json(200, {{"requestId", id},
                                 {"status", entry.value("free", false) ? "free" : "charged"},
                                 {"cost", entry.value("cost", 0)},
                                 {"duplicate", duplicate},
                                 {"balance", balanceOf(state, user)},
                                 {"freeUsedToday", freeUsedToday(state, user)},
                                 {"freePerDay", freePerDay}});
  };
  if (charges.contains(id) && charges[id].value("userId", std::string()) == user) return receipt(charges[id], true);
  if (charges.contains(id)) return billingFailure(409, "SUBTITLE_TRANSLATE_DUPLICATE", "请求编号已被使用");
  const int used = freeUsedToday(state, user);
  nlohmann::json entry = {{"userId", user}, {"cost", 0}, {"free", false}, {"refunded", false}};
  if (used < freePerDay) {
    setFreeUsedToday(state, user, used + 1);
    entry["free"] = true;
  } else {
    const int cost = billingInt(state, "cost", kSubtitleDefaultCost);
    const int balance = balanceOf(state, user);
    // Returns before anything is recorded, so the same request id can be charged again once the
    // wallet is filled.
    if (balance < cost) return billingFailure(402, "SPEED_STONE_INSUFFICIENT", "极速晶石不足");
    billingMember(state, "wallets")[user] = balance - cost;
    entry["cost"] = cost;
  }
  charges[id] = entry;
  return receipt(entry, false);
}

FakeReply subtitleRefund(const FakeRequest &request, FakeServiceState &state) {
  const std::string id = requestIdOf(request);
  const std::string user = billedUser(state);
  nlohmann::json &charges = billingMember(state, "charges");
  // An unknown id and another user's id get the same answer.
  if (id.empty() || !charges.contains(id) || charges[id].value("userId", std::string()) != user)
    return billingFailure(404, "SUBTITLE_TRANSLATE_CHARGE_NOT_FOUND", "没有找到这次扣费");
  nlohmann::json &entry = charges[id];
  if (entry.value("refunded", false)) {
    return FakeReply::json(
        200, {{"refunded", false}, {"alreadyRefunded", true}, {"amount", 0}, {"balance", balanceOf(state, user)}});
  }
  // entry refers into state, so the mark is kept and a repeated refund ends in the branch above.
  entry["refunded"] = true;
  // The cost stored with the charge counts, not the present price; for a free run it is 0.
  const int amount = entry.value("cost", 0);
  if (entry.value("free", false))
    setFreeUsedToday(state, user, std::max(0, freeUsedToday(state, user) - 1));
  else
    billingMember(state, "wallets")[user] = balanceOf(state, user) + amount;
  return FakeReply::json(
      200, {{"refunded", true}, {"alreadyRefunded", false}, {"amount", amount}, {"balance", balanceOf(state, user)}});
}

FakeHandler billingSignedIn(FakeReply (*inner)(const FakeRequest &, FakeServiceState &)) {
  return [inner](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? inner(request, state) : unauthorizedReply();
  };
}

}  // namespace

void installSubtitleChargeEndpoints(FakeService &service) {
  service.route("POST", "/subtitle/translate/charge", billingSignedIn(&subtitleCharge));
  service.route("POST", "/subtitle/translate/refund", billingSignedIn(&subtitleRefund));
}

}  // namespace ovra::testing
