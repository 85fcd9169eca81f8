#pragma once
// The growth tests' common ground: the fake service on loopback with a signed-in session, the API client
// wired to it and every log record captured.

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/shell/container/app_providers.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/qt_print.h"
#include "support/service_stack.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

namespace ovra::growthtest {

using testing::awaitTask;
using testing::FakeReply;

using testing::waitUntil;

// The shared network fixture with what the growth tests add: a longer time-out, no refresh bridge (a 401 is
// an answer here), quiet HTTP logging, the user "u1" and a container over the same service and secrets.
class ServiceFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    settings.httpLogging = false;
    rebuildClient();
  }
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(5000); }
  SessionRefreshBridge *refreshBridge() override { return nullptr; }

  void signIn(const QString &userId = QStringLiteral("u1")) { ServiceStack::signIn(userId); }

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

  // A container over the fake service with the session above; its own API client and session store.
  std::unique_ptr<ServiceContainer> makeContainer(std::vector<ProviderOverride> overrides = {}) {
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.0.0");
    overrides.push_back(appEnvironmentProvider.overrideWith(config));
    overrides.push_back(secureStoreProvider.overrideWith(std::shared_ptr<SecureStore>(secretStore)));
    return std::make_unique<ServiceContainer>(ServiceContainer::Options{std::move(overrides), {}, nullptr});
  }
};

}  // namespace ovra::growthtest
