/*
 * Serves a referral programme from one JSON object in the fake service's state: the caller's own
 * code, the people invited and the code the caller was bound with. Handlers reach that object
 * through inviteStateOf, which fills in missing sample data on first use, so no setup call is
 * needed and a test may script a member beforehand. The routes are registered behind a session
 * check that runs before the seeding. The bind route writes to the object, and the summary is
 * computed from the records unless a scripted one is present.
 */
#include "support/fake_service/fake_service.h"

#include <QDateTime>

// The invite endpoints over the state's "growth" object: "inviteCode" ({code, shareUrl} on the web host),
// "invites" (the records, newest first), "inviteSummary" (when set, answered as is; otherwise counted from
// the records) and "invitedBy" (the code the signed-in user was bound with).
namespace ovra::testing {

namespace {

using J = nlohmann::json;

// The dev flavour's web host (AppConfig::kDevWebHost), so the local stand-in's links are read as invites
// by a dev build.
constexpr const char *kInviteWebHost = "orvane.test";

// Counts back from the current UTC time, so the sample records keep their relative ages whenever
// the service runs. A negative argument gives a future time: inviteIsoDaysAgo(-4) is four days
// from now, used for a retention reward that is not yet due.
std::string inviteIsoDaysAgo(int days) {
  return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate).toStdString();
}

// Returns a reference into state.growth, so writes by the caller stay in the state. Members are
// checked separately, which lets a scripted "invites" array survive while "inviteCode" is still
// seeded, and a second call changes nothing. A growth value that is not an object is replaced,
// since contains() and the string keys need an object.
J &inviteStateOf(FakeServiceState &state) {
  J &g = state.growth;
  if (!g.is_object()) g = J::object();
  if (!g.contains("inviteCode")) {
    g["inviteCode"] = {{"code", "OVRA8K2Q"},
                       {"shareUrl", std::string("https://") + kInviteWebHost + "/i/OVRA8K2Q"},
                       {"createdAt", inviteIsoDaysAgo(30)}};
  }
  if (!g.contains("invites")) {
    g["invites"] = J::array({
        {{"id", "inv-3"},
         {"inviterUserId", "u1"},
         {"status", "pending"},
         {"rewardFirstCrystal", 50},
         {"rewardRetentionCrystal", 30},
         {"createdAt", inviteIsoDaysAgo(1)}},
        {{"id", "inv-2"},
         {"inviterUserId", "u1"},
         {"status", "qualified"},
         {"rewardCrystal", 50},
         {"rewardFirstCrystal", 50},
         {"rewardRetentionCrystal", 30},
         {"createdAt", inviteIsoDaysAgo(4)},
         {"firstRewardedAt", inviteIsoDaysAgo(3)},
         {"retentionDueAt", inviteIsoDaysAgo(-4)}},
        {{"id", "inv-1"},
         {"inviterUserId", "u1"},
         {"status", "rewarded"},
         {"rewardCrystal", 80},
         {"rewardFirstCrystal", 50},
         {"rewardRetentionCrystal", 30},
         {"createdAt", inviteIsoDaysAgo(12)},
         {"firstRewardedAt", inviteIsoDaysAgo(11)},
         {"retentionRewardedAt", inviteIsoDaysAgo(4)},
         {"rewardedAt", inviteIsoDaysAgo(4)}},
    });
  }
  return g;
}

// The session check runs on each request, not at registration, and a refused caller never reaches
// the handler, so the invite data is not even seeded for it.
FakeHandler inviteSignedIn(FakeHandler handler) {
  return [handler](const FakeRequest &request, FakeServiceState &state) {
    if (!isAuthorized(request, state)) return unauthorizedReply();
    return handler(request, state);
  };
}

// Starts from zero counters plus fixed reward terms and adds up the records. The three sample
// invites give total 3, one each of pending, qualified and rewarded, earnedCrystal 0 + 50 + 80 =
// 130, and pendingRetentionCrystal 30 from inv-2.
J countedSummary(const J &invites) {
  J summary = {{"total", 0},
               {"pending", 0},
               {"qualified", 0},
               {"rewarded", 0},
               {"rejected", 0},
               {"earnedCrystal", 0},
               {"pendingRetentionCrystal", 0},
               {"rewardFirstCrystal", 50},
               {"rewardRetentionCrystal", 30},
               {"rewardTotalCrystal", 80},
               {"dailyLimit", 20},
               {"rules", J::object()}};
  for (const J &invite : invites) {
    summary["total"] = summary["total"].get<int>() + 1;
    const std::string status = invite.value("status", std::string("pending"));
    // The status text doubles as the counter's key. A status without a counter of its own still
    // adds to "total", and no new member is created for it.
    if (summary.contains(status)) summary[status] = summary[status].get<int>() + 1;
    summary["earnedCrystal"] = summary["earnedCrystal"].get<int>() + invite.value("rewardCrystal", 0);
    // The second reward is outstanding only between the two stamps: inv-3 has neither and inv-1
    // has both, so neither of them adds here.
    if (invite.contains("firstRewardedAt") && !invite.contains("retentionRewardedAt"))
      summary["pendingRetentionCrystal"] =
          summary["pendingRetentionCrystal"].get<int>() + invite.value("rewardRetentionCrystal", 0);
  }
  return summary;
}

// The order of the checks decides the answer: a caller who is already bound gets 409 even when
// sending their own code. A refused request leaves "invitedBy" unset or unchanged, so the first
// successful bind is final.
FakeReply bindInvite(const FakeRequest &request, FakeServiceState &state) {
  J &g = inviteStateOf(state);
  const J body = request.json();
  const std::string code = body.is_object() ? body.value("code", std::string()) : std::string();
  if (code.empty()) return errorReply(400, "INVITE_CODE_REQUIRED", "请填写邀请码");
  if (g.contains("invitedBy")) return errorReply(409, "ALREADY_INVITED", "已绑定过邀请关系");
  if (code == g["inviteCode"].value("code", std::string()))
    return errorReply(400, "INVITE_SELF_FORBIDDEN", "不能绑定自己的邀请码");
  g["invitedBy"] = code;
  return FakeReply::json(200, {{"bound", true}, {"status", "BOUND"}});
}

}  // namespace

void installInviteEndpoints(FakeService &service) {
  service.route("POST", "/growth/invite/bind", inviteSignedIn(bindInvite));
  service.route("GET", "/growth/invite-code", inviteSignedIn([](const FakeRequest &, FakeServiceState &state) {
                  return FakeReply::json(200, inviteStateOf(state)["inviteCode"]);
                }));
  service.route("GET", "/invites", inviteSignedIn([](const FakeRequest &request, FakeServiceState &state) {
                  const J &all = inviteStateOf(state)["invites"];
                  // toInt gives 0 for a missing or unreadable limit, and the loop below takes 0 or
                  // less as no limit, so a plain GET returns the full list.
                  const int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt();
                  J items = J::array();
                  for (const J &item : all) {
                    if (limit > 0 && int(items.size()) >= limit) break;
                    items.push_back(item);
                  }
                  return FakeReply::json(200, items);
                }));
  service.route("GET", "/invites/summary", inviteSignedIn([](const FakeRequest &, FakeServiceState &state) {
                  J &g = inviteStateOf(state);
                  return FakeReply::json(
                      200, g.contains("inviteSummary") ? g["inviteSummary"] : countedSummary(g["invites"]));
                }));
}

}  // namespace ovra::testing
