#pragma once

#include "app/account/domain/auth/auth_service.h"
#include "app/data/app_database.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/service_stack.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::auth_test {

// The account's services wired as the app wires them, over a real SQLite file in a temporary folder,
// the fake service on a real socket and secrets in memory; every log record is captured.
class AuthFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    if (HasFatalFailure()) return;
    openDatabase();
    repository = std::make_unique<AccountRepository>(*database, AuthApi(*client), session);
    auth = std::make_unique<AuthService>(*repository, session, settings.clientVersion);
    auth->connectBridge(bridge);
    QObject::connect(auth.get(), &AuthService::statusChanged,
                     [this](SessionRefreshStatus status) { statuses.push_back(status); });
  }
  // Generous on a loaded machine; tests of time-outs shorten it.
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(8000); }

  // Scripts the next login answer.
  void answerLogin(const nlohmann::json &answer) {
    service.script("POST", "/auth/login", testing::FakeReply::json(200, answer));
  }

  int logged(const QString &tag, const QString &message) const {
    int count = 0;
    for (const LogRecord &record : sink->records()) count += record.tag == tag && record.message == message;
    return count;
  }

  std::optional<QString> secret(const char *key) const {
    const auto it = secrets.entries().find(QString::fromLatin1(key));
    return it == secrets.entries().end() ? std::nullopt : std::optional<QString>(*it);
  }

  std::unique_ptr<AccountRepository> repository;
  std::unique_ptr<AuthService> auth;
  std::vector<SessionRefreshStatus> statuses;
};

}  // namespace ovra::auth_test
