#pragma once
// The growth tests' common ground: the fake service on loopback with a signed-in session, the API client
// wired to it and every log record captured.

#include "app/core/capturing_log_sink.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/app_config.h"
#include "app/core/net/session_store.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/container/service_container.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <gtest/gtest.h>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace ovra::growthtest {

using testing::awaitTask;
using testing::FakeReply;

// Runs the event loop until pred holds or limitMs of real time passed; returns pred().
template <class Pred>
bool waitUntil(Pred pred, int limitMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(service.start(), 0u);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.0.0+1");
    settings.connectTimeout = std::chrono::milliseconds(5000);
    settings.sendTimeout = std::chrono::milliseconds(5000);
    settings.receiveTimeout = std::chrono::milliseconds(5000);
    settings.httpLogging = false;
    client = ApiClient::create(settings, [this] { return session.accessToken(); }, nullptr);
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  // Signs in on both sides: the service issues tokens, the app stores them and the user id.
  void signIn(const QString &userId = QStringLiteral("u1")) {
    service.state().issueTokens();
    awaitTask(session.saveTokens(service.state().accessToken, service.state().refreshToken));
    awaitTask(session.setCurrentUserId(userId));
  }

  // The paths of the requests received, as sent (percent-escapes kept), without the API prefix.
  QStringList sentPaths() const {
    QStringList out;
    for (const auto &request : service.received()) {
      QString path = request.encodedPath.isEmpty() ? request.path : request.encodedPath;
      out << path.mid(int(qstrlen(testing::FakeService::kApiPrefix)));
    }
    return out;
  }

  template <class T>
  static AppErrorPtr failureOf(QCoro::Task<T> task) {
    try {
      awaitTask(std::move(task));
    } catch (...) {
      return AppError::fromCurrent();
    }
    return nullptr;
  }

  testing::FakeService service;
  // A container over the fake service with the session above; its own API client and session store.
  std::unique_ptr<ServiceContainer> makeContainer(std::vector<ProviderOverride> overrides = {}) {
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.0.0");
    overrides.push_back(appEnvironmentProvider.overrideWith(config));
    overrides.push_back(secureStoreProvider.overrideWith(secrets));
    return std::make_unique<ServiceContainer>(ServiceContainer::Options{std::move(overrides), {}, nullptr});
  }

  std::shared_ptr<MemorySecureStore> secrets = std::make_shared<MemorySecureStore>();
  SessionStore session{*secrets};
  std::shared_ptr<CapturingLogSink> sink;
  std::unique_ptr<ApiClient> client;
};

}  // namespace ovra::growthtest
