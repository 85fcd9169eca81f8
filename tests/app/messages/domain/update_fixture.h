#pragma once

#include "app/core/config/config_api.h"
#include "app/core/config/config_cache_store.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/core/net/api_client.h"
#include "app/data/app_database.h"
#include "app/data/settings_repository.h"
#include "app/messages/domain/app_update_downloader.h"
#include "app/messages/domain/app_update_installer.h"
#include "app/messages/domain/app_update_service.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/package_server/test_certificate.h"
#include "support/service_stack.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::update_test {

// The update service as the app builds it, over real parts: the remote configuration from the fake
// service, the settings in a real SQLite file, packages from an HTTPS fake service whose certificate the
// test made (and only the downloader is told to trust), and the installer's channel answered from the
// host side of a real messenger pair. Time is virtual.
class UpdateFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    if (HasFatalFailure()) return;
    // A plain client: the configuration is read without a session.
    settings.clientVersion = QStringLiteral("1.4.0+120");
    client = std::make_unique<ApiClient>(settings);
    configRepository = std::make_unique<ConfigRepository>(ConfigApi(*client), configCache, clock);
    config = std::make_unique<ConfigService>(*configRepository);
    openDatabase();
    settingsRepository = std::make_unique<SettingsRepository>(database->localSettingsDao(), clock);

    tls = testing::TestCertificate::makeForLoopback();
    packages.sslSetup(tls.certificate, tls.key);
    ASSERT_NE(packages.start(), 0u);
  }
  void TearDown() override {
    updates.reset();
    ServiceStack::TearDown();
  }
  // The client's own time-outs.
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(0); }

  // Builds the service; the installed version is "1.4.0" build 120 unless given.
  AppUpdateService &build(bool supported, AppVersionInfo installed = {QStringLiteral("1.4.0"), 120}) {
    AppUpdateService::Parts parts;
    parts.config = config.get();
    parts.downloader = std::make_shared<AppUpdateDownloader>(clock, QList<QSslCertificate>{tls.certificate});
    parts.installer = std::make_shared<AppUpdateInstaller>(messengers.appSide());
    parts.settings = settingsRepository.get();
    parts.updatesFolder = [root = dir.path()] { return QDir(root).filePath(QStringLiteral("updates")); };
    parts.inAppUpdateSupported = supported;
    parts.clock = &clock;
    parts.readVersion = [installed] { return installed; };
    updates = std::make_unique<AppUpdateService>(std::move(parts));
    QObject::connect(updates.get(), &AppUpdateService::progressChanged,
                     [this](const AppUpdateProgress &p) { seen.push_back(p); });
    return *updates;
  }

  // Announces a build through the remote configuration and loads it as a refresh would.
  void announce(nlohmann::json values) {
    service.state().configValues = std::move(values);
    service.state().configVersion += 1;
    ASSERT_TRUE(testing::awaitTask(config->refresh()).isSuccess());
  }

  QString packageUrl(const QString &path = QStringLiteral("/pkg/ovra.apk")) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(packages.port()).arg(path);
  }
  QString updatesDir() const { return QDir(dir.path()).filePath(QStringLiteral("updates")); }
  QStringList filesInUpdates() const { return QDir(updatesDir()).entryList(QDir::Files); }

  // The host side answers the installer's channel with the given reply (a map, an error code or none).
  void answerInstaller(std::function<void(const MethodCall &, MethodResult &)> answer) {
    installerCalls.clear();
    hostChannel.setMethodCallHandler([this, answer](const MethodCall &call, std::unique_ptr<MethodResult> result) {
      installerCalls.push_back(call.methodName());
      if (const auto *map = call.arguments().getIf<EncodableMap>()) {
        const auto it = map->find("path");
        if (it != map->end() && it->second.is<std::string>())
          installedPaths.push_back(QString::fromStdString(it->second.get<std::string>()));
      }
      answer(call, *result);
    });
  }

  testing::FakeService packages{testing::FakeServiceState{}};
  testing::TestCertificate tls;
  testing::FakeClock clock;
  MemoryConfigCacheStore configCache;
  std::unique_ptr<ConfigRepository> configRepository;
  std::unique_ptr<ConfigService> config;
  std::unique_ptr<SettingsRepository> settingsRepository;
  BinaryMessengerPair messengers;
  MethodChannel hostChannel{messengers.hostSide(), AppUpdateInstaller::kChannelName, &StandardMethodCodec::instance()};
  std::vector<std::string> installerCalls;
  QStringList installedPaths;
  std::unique_ptr<AppUpdateService> updates;
  std::vector<AppUpdateProgress> seen;
};

}  // namespace ovra::update_test
