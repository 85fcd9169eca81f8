/*
 * Turns a login answer into the stored session and runs the work that follows sign-in. Saving goes
 * in a fixed order: tokens, current user id, account snapshot, each awaited before the next, so a
 * step that throws skips the later ones and reaches the caller. The follow-up coroutines read the
 * user id back from the session store and swallow exceptions, so they can't make their awaiter
 * fail.
 */
#include "app/core/net/startup.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>

#include "app/core/clock.h"
#include "app/core/net/auth_tokens.h"

namespace ovra {

namespace {

// Only strings and numbers give text, so 42 and "42" both become "42"; null, booleans, arrays and
// objects give an empty string, which userIdOf treats as a missing id.
QString jsonText(const nlohmann::json &value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number()) return QString::fromStdString(value.dump());
  return {};
}

}  // namespace

QString Startup::userIdOf(const nlohmann::json &answer) {
  if (!answer.is_object()) return {};
  const auto user = answer.find("user");
  if (user != answer.end() && user->is_object()) {
    const auto id = user->find("id");
    if (id != user->end()) {
      const QString text = jsonText(*id);
      if (!text.isEmpty()) return text;
    }
  }
  for (const char *key : {"userId", "user_id"}) {
    const auto it = answer.find(key);
    if (it != answer.end() && !jsonText(*it).isEmpty()) return jsonText(*it);
  }
  return {};
}

QCoro::Task<QString> Startup::saveSession(nlohmann::json answer, SessionStore &session,
                                          AccountSnapshotWriter &snapshots) {
  const AuthTokens tokens = AuthTokens::fromJson(answer);
  // Named arguments: g++ 12 mishandles temporaries of ?: inside a co_await expression.
  std::optional<QString> refresh;
  // An empty token stays nullopt here, so the store is not handed an empty string as a new refresh
  // token.
  if (!tokens.refreshToken.isEmpty()) refresh = tokens.refreshToken;
  co_await session.saveTokens(tokens.accessToken, refresh);
  const QString userId = userIdOf(answer);
  co_await session.setCurrentUserId(userId);
  co_await snapshots.saveAccountSnapshot(answer);
  co_return userId;
}

QCoro::Task<> Startup::refreshUserData(SessionStore &session, std::vector<Load> loads) {
  try {
    const auto userId = co_await session.currentUserId();
    if (!userId || userId->isEmpty()) co_return;
    // Start every load before awaiting any, so they run at once and one failure cuts none short.
    std::vector<QCoro::Task<>> running;
    running.reserve(loads.size());
    for (const Load &load : loads) {
      try {
        // A load may throw before it returns a task, as an empty std::function does; it is then
        // left out and the others still start.
        running.push_back(load());
      } catch (...) {
      }
    }
    for (auto &task : running) {
      try {
        co_await std::move(task);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

QCoro::Task<> Startup::reportAppLaunch(SessionStore &session, Load report) {
  try {
    const auto userId = co_await session.currentUserId();
    if (userId && !userId->isEmpty() && report) co_await report();
  } catch (...) {
  }
}

QCoro::Task<std::optional<bool>> Startup::hasSessionSafely(SessionProbe probe) {
  try {
    // An empty probe falls through to nullopt, the same answer as a probe that throws.
    if (probe) co_return co_await probe();
  } catch (...) {
  }
  co_return std::nullopt;
}

}  // namespace ovra
