#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ovra::testing {

// What the fake service remembers between requests: the session it issued, the configuration it serves,
// the devices and events it received, and the account it answers for. The local stand-in tool keeps this
// in a JSON file so a developer's session survives a restart.
struct FakeServiceState {
  QString accessToken;   // the one access token the service accepts ("" = nobody signed in)
  QString refreshToken;  // the one refresh token it accepts
  int tokenSerial = 0;   // numbers the tokens it issues, so every refresh gives new ones
  int configVersion = 1;
  nlohmann::json configValues = nlohmann::json::object();
  nlohmann::json devices = nlohmann::json::object();  // device id -> last register body
  int heartbeats = 0;
  nlohmann::json events = nlohmann::json::array();
  nlohmann::json profile = nlohmann::json::object();
  nlohmann::json entitlement = nlohmann::json::object();
  // The account's cloud list as the service keeps it: resource objects (with "trackers" and "files"),
  // removed ones dropped. Ids are the ones the app reported unless a test sets others.
  nlohmann::json resources = nlohmann::json::array();
  // The metadata cache: lower-case info-hash -> {infoHash, name, totalSize, files}.
  nlohmann::json resourceMetadata = nlohmann::json::object();
  // Accounts by user id: {"email", "salt", "passwordHash", "profile", ["membership", "capacityPacks"]}.
  // The profile holds the status. The one valid token pair belongs to sessionUserId ("" = none).
  nlohmann::json accounts = nlohmann::json::object();
  QString sessionUserId;
  // Whose data the per-user members below (resources, growth, messages, feedback, feedbackUnread,
  // entitlement) hold. The other accounts keep theirs under accounts[id]["data"]; signing in swaps them.
  // "" = nobody's yet: the next account that signs in takes what is there.
  QString dataUserId;
  int accountSerial = 0;
  // E-mail codes by "<purpose>:<email>": {"code", "issuedAtMs"}; a code is used up by its request.
  nlohmann::json emailCodes = nlohmann::json::object();
  // The growth programme and the crystal wallet (fake_service_growth_routes.cpp): "profile", "tasks",
  // "rules", "balance", "transactions", "orders", "summary", "recallTasks", "lifecycle", … Keys left out
  // are filled with demo data on first use, so the running app shows content.
  nlohmann::json growth = nlohmann::json::object();
  // Messages and announcements as the service sends them (objects with "id", "type", "read" ...), newest
  // first; every signed-in user sees the same list.
  nlohmann::json messages = nlohmann::json::array();
  // The user's feedback entries, newest first, and how many replies they have not seen yet.
  nlohmann::json feedback = nlohmann::json::array();
  int feedbackUnread = 0;
  // Feedback submissions the service accepts per day before FEEDBACK_DAILY_LIMIT (0: no limit).
  int feedbackDailyLimit = 0;
  // Crystal billing of AI subtitle runs: {"cost", "freePerDay", "disabled", "wallets": {userId: balance},
  // "freeUsed": {userId: {"day", "count"}}, "charges": {requestId: {"userId", "cost", "free", "refunded"}}}.
  // Missing members take the defaults of fake_service_subtitle_routes.cpp.
  nlohmann::json subtitleBilling = nlohmann::json::object();

  // Issues a fresh token pair and makes it the only valid one.
  void issueTokens();
  // Ends the session: no token pair is valid any more.
  void endSession();
  // Puts the per-user members of dataUserId away under its account and brings out userId's, or a
  // brand-new account's when it has none yet.
  void switchDataTo(const QString &userId);
  // Adds an account with a salted password hash; gives its user id.
  QString addAccount(const QString &email, const QString &password, const QString &nickname);

  nlohmann::json toJson() const;
  static FakeServiceState fromJson(const nlohmann::json &json);
  static FakeServiceState withDemoAccount();
  // Messages of every kind and a feedback entry with an official reply (the local stand-in's start).
  void addDemoMessagesAndFeedback();
};

}  // namespace ovra::testing
