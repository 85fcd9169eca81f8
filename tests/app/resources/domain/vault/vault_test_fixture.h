#pragma once
// The vault's services over the resource fixture: configuration set by the test, a protected store that
// can be told to drop writes, the session on the fake clock.

#include "app/resources/resources_test_fixture.h"

#include "app/core/config/config_cache_store.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/core/net/secure_store.h"
#include "app/resources/domain/vault/resource_edits.h"
#include "app/resources/domain/vault/vault_password_service.h"
#include "app/resources/domain/vault/vault_service.h"
#include "app/resources/domain/vault/vault_session.h"

#include <QHash>
#include <QSet>

namespace ovra::restest {

// A protected store that, like a real backend that cannot write, only logs the writes of chosen keys
// and keeps nothing of them.
class DroppingSecureStore final : public SecureStore {
 public:
  QString backendName() const override { return QStringLiteral("memory"); }
  QHash<QString, QString> entries;
  QSet<QString> dropped;

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override {
    std::optional<QString> value;
    if (entries.contains(key)) value = entries.value(key);
    co_return value;
  }
  QCoro::Task<> writeSecret(QString key, QString value) override {
    if (!dropped.contains(key)) entries.insert(key, value);
    co_return;
  }
  QCoro::Task<> removeSecret(QString key) override {
    entries.remove(key);
    co_return;
  }
};

class VaultFixture : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    configRepository = std::make_unique<ConfigRepository>(ConfigApi(*client), configCache, clock);
    config = std::make_unique<ConfigService>(*configRepository);
    passwords = std::make_unique<VaultPasswordService>(store, *config, clock);
    vaultSession = std::make_unique<VaultSession>(*config, clock);
    edits = std::make_unique<ResourceEdits>(db->resourcesDao(), *api, clock);
    vault = std::make_unique<VaultService>(VaultService::Dependencies{
        *repo, *edits, db->vaultItemsDao(), *config, [this] { return session.currentUserId(); }, *vaultSession});
  }
  void TearDown() override {
    vault.reset();
    edits.reset();
    vaultSession.reset();
    passwords.reset();
    ResourcesFixture::TearDown();
  }
  void setConfig(nlohmann::json values) { config->apply(RemoteConfig::fromResponse({{"values", values}}, clock)); }

  // The messages of the captured records at the given logger tag.
  QStringList messagesOf(const QString &tag) const {
    QStringList out;
    for (const LogRecord &r : sink->records()) {
      if (r.tag == tag) out << r.message;
    }
    return out;
  }

  MemoryConfigCacheStore configCache;
  std::unique_ptr<ConfigRepository> configRepository;
  std::unique_ptr<ConfigService> config;
  DroppingSecureStore store;
  std::unique_ptr<VaultPasswordService> passwords;
  std::unique_ptr<VaultSession> vaultSession;
  std::unique_ptr<ResourceEdits> edits;
  std::unique_ptr<VaultService> vault;
};

}  // namespace ovra::restest
