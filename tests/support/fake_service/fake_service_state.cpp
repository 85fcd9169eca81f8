/*
 * Manages the fake service's state: accounts, the session, the data of the current user, and the
 * JSON form used to save and restore it. One user's data is live in the top-level members at a
 * time, and switchDataTo parks it inside that user's account before loading the next user's.
 * Tokens and account ids come from serial numbers that are saved too, so they go on counting after
 * a restore. The demo state is built from the same pieces.
 */
#include "support/fake_service/fake_service_state.h"

#include "support/fake_service/fake_service.h"
#include "support/fake_service/fake_service_account_routes.h"

namespace ovra::testing {

// Leaves dataUserId and the live data in place, so the same user signing in again finds them
// without a swap.
void FakeServiceState::endSession() {
  accessToken.clear();
  refreshToken.clear();
  sessionUserId.clear();
}

// The serial is raised before use, so from 0 the first id is "u-1". Only the salt and the salted
// hash are stored, not the password. Creating an account neither signs it in nor makes its data
// current.
QString FakeServiceState::addAccount(const QString &email, const QString &password, const QString &nickname) {
  ++accountSerial;
  const QString id = QStringLiteral("u-%1").arg(accountSerial);
  const QByteArray salt = fake_accounts::newSalt();
  accounts[id.toStdString()] = {
      {"email", email.toStdString()},
      {"salt", salt.toStdString()},
      {"passwordHash", fake_accounts::passwordHash(password, salt).toStdString()},
      {"profile",
       {{"id", id.toStdString()},
        {"nickname", nickname.toStdString()},
        {"status", "active"},
        {"email", email.toStdString()},
        {"createdAt", "2026-01-01T00:00:00Z"},
        {"baseCapacityBytes", 109951162777600LL}}},
  };
  return id;
}

// State holds a single pair of tokens, so issuing a new one replaces the pair in use. The serial
// makes the texts differ: from 0, the first call gives "access-1" and the second "access-2".
void FakeServiceState::issueTokens() {
  ++tokenSerial;
  accessToken = QStringLiteral("access-%1").arg(tokenSerial);
  refreshToken = QStringLiteral("refresh-%1").arg(tokenSerial);
}

// Swaps the live members between accounts. Going from "u-1" to "u-2" stores the live data under
// accounts["u-1"]["data"], then loads the data of "u-2". Parking has to come first, because
// loading overwrites the same members. The profile and the session fields are not touched here.
void FakeServiceState::switchDataTo(const QString &userId) {
  if (userId == dataUserId) return;
  // Data without an owner is adopted as it stands, so content a test put into the state beforehand
  // goes to the first user.
  if (dataUserId.isEmpty()) {
    dataUserId = userId;
    return;
  }
  const auto previous = accounts.find(dataUserId.toStdString());
  if (previous != accounts.end()) {
    (*previous)["data"] = {
        {"resources", resources},           {"growth", growth},          {"messages", messages}, {"feedback", feedback},
        {"feedbackUnread", feedbackUnread}, {"entitlement", entitlement}};
  }
  nlohmann::json data = nlohmann::json::object();
  const auto next = accounts.find(userId.toStdString());
  if (next != accounts.end() && next->contains("data") && (*next)["data"].is_object()) {
    data = (*next)["data"];
    // Removes the parked copy once it is loaded, so the live members are the only version and no
    // stale one is saved along with them.
    next->erase("data");
  } else {
    // A first-time account gets only its growth data and the welcome message; the remaining
    // members fall back to empty below.
    data = {{"growth", newAccountGrowth(userId)}, {"messages", welcomeMessages()}};
  }
  // A member that is missing or of another JSON type yields the fallback, so a null "resources"
  // becomes an empty array and the routes can rely on the type.
  const auto member = [&](const char *key, nlohmann::json fallback) {
    const auto it = data.find(key);
    return it != data.end() && it->type() == fallback.type() ? *it : fallback;
  };
  resources = member("resources", nlohmann::json::array());
  growth = member("growth", nlohmann::json::object());
  messages = member("messages", nlohmann::json::array());
  feedback = member("feedback", nlohmann::json::array());
  feedbackUnread = data.value("feedbackUnread", 0);
  entitlement = member("entitlement", nlohmann::json::object());
  dataUserId = userId;
}

// Each key here has to match one read in fromJson. A new member must be added in both places, or
// it is lost on a restore.
nlohmann::json FakeServiceState::toJson() const {
  return {
      {"accessToken", accessToken.toStdString()},
      {"refreshToken", refreshToken.toStdString()},
      {"tokenSerial", tokenSerial},
      {"configVersion", configVersion},
      {"configValues", configValues},
      {"devices", devices},
      {"heartbeats", heartbeats},
      {"events", events},
      {"profile", profile},
      {"entitlement", entitlement},
      {"resources", resources},
      {"resourceMetadata", resourceMetadata},
      {"accounts", accounts},
      {"sessionUserId", sessionUserId.toStdString()},
      {"dataUserId", dataUserId.toStdString()},
      {"accountSerial", accountSerial},
      {"emailCodes", emailCodes},
      {"growth", growth},
      {"messages", messages},
      {"feedback", feedback},
      {"feedbackUnread", feedbackUnread},
      {"feedbackDailyLimit", feedbackDailyLimit},
      {"subtitleBilling", subtitleBilling},
  };
}

// Accepts incomplete or damaged input without failing: a value that is not an object gives a
// default state, and a single bad member falls back on its own while the others are still read.
// This also lets a save without a newer member load.
FakeServiceState FakeServiceState::fromJson(const nlohmann::json &json) {
  FakeServiceState state;
  if (!json.is_object()) return state;
  const auto text = [&](const char *key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
  };
  const auto integer = [&](const char *key, int fallback) {
    const auto it = json.find(key);
    // Only JSON integers pass, so 3.0 or "3" gives the fallback.
    return it != json.end() && it->is_number_integer() ? it->get<int>() : fallback;
  };
  const auto member = [&](const char *key, nlohmann::json fallback) {
    const auto it = json.find(key);
    return it != json.end() && it->type() == fallback.type() ? *it : fallback;
  };
  state.accessToken = text("accessToken");
  state.refreshToken = text("refreshToken");
  state.tokenSerial = integer("tokenSerial", 0);
  state.configVersion = integer("configVersion", 1);
  state.configValues = member("configValues", nlohmann::json::object());
  state.devices = member("devices", nlohmann::json::object());
  state.heartbeats = integer("heartbeats", 0);
  state.events = member("events", nlohmann::json::array());
  state.profile = member("profile", nlohmann::json::object());
  state.entitlement = member("entitlement", nlohmann::json::object());
  state.resources = member("resources", nlohmann::json::array());
  state.resourceMetadata = member("resourceMetadata", nlohmann::json::object());
  state.accounts = member("accounts", nlohmann::json::object());
  state.sessionUserId = text("sessionUserId");
  state.dataUserId = text("dataUserId");
  state.accountSerial = integer("accountSerial", 0);
  state.emailCodes = member("emailCodes", nlohmann::json::object());
  state.growth = member("growth", nlohmann::json::object());
  state.messages = member("messages", nlohmann::json::array());
  state.feedback = member("feedback", nlohmann::json::array());
  state.feedbackUnread = integer("feedbackUnread", 0);
  // The fallback of 0 means that submitFeedback applies no daily limit.
  state.feedbackDailyLimit = integer("feedbackDailyLimit", 0);
  state.subtitleBilling = member("subtitleBilling", nlohmann::json::object());
  return state;
}

// Issues no tokens, so the demo user still has to sign in. Because dataUserId is set to the demo
// account, its sign-in keeps the sample content, and switching to another account parks that
// content under the demo account instead of handing it over.
FakeServiceState FakeServiceState::withDemoAccount() {
  FakeServiceState state;
  // The demo account signs in with demo@orvane.test and the password "orvane-demo".
  const QString id =
      state.addAccount(QStringLiteral("demo@orvane.test"), QStringLiteral("orvane-demo"), QStringLiteral("本地用户"));
  // Copies the profile that addAccount has just built, so the account has to exist before this
  // line.
  state.profile = state.accounts[id.toStdString()]["profile"];
  // The sample content below is the demo account's.
  state.dataUserId = id;
  // The demo account's rights come from the rights route's free statement.
  state.addDemoMessagesAndFeedback();
  return state;
}

}  // namespace ovra::testing
