#pragma once
// The ads tests' ground: the growth fixture's fake service and session, a real SQLite file, virtual
// time, and the app's side of a messenger pair whose host side the tests play.

#include "app/core/config/config_service.h"
#include "app/data/app_database.h"
#include "app/data/daos/ad_events_dao.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "app/growth/growth_test_fixture.h"
#include "app/shell/container/app_providers.h"
#include "embedding/binary_messenger.h"
#include "support/clock/fake_clock.h"

#include <QTemporaryDir>

namespace ovra::adstest {

using growthtest::awaitTask;
using growthtest::FakeReply;

class AdsFixture : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    openDatabase();
    container = makeContainer({appDatabaseProvider.overrideWith(database), appClockProvider.overrideWith(&clock),
                               appTimerSourceProvider.overrideWith(&clock),
                               appMessengerProvider.overrideWith(messengers.appSide())});
  }
  void TearDown() override {
    container.reset();
    ServiceFixture::TearDown();
  }

  // Serves the values as the remote configuration and makes the container apply them.
  void applyConfig(const nlohmann::json &values) {
    service.state().configValues = values;
    ++service.state().configVersion;
    const auto result = awaitTask(container->read(configServiceProvider)->refresh());
    ASSERT_TRUE(result.isSuccess());
  }

  std::shared_ptr<AdvertisementService> ads() { return container->read(advertisementServiceProvider); }

  int requests(const QByteArray &method, const QString &path) const { return service.count(method, path); }

  std::vector<db::AdEventRow> eventRows(const QString &userId = QStringLiteral("u1")) {
    return awaitTask(database->adEventsDao().recentEvents(userId, 100));
  }

  // A grant row straight into the table: the app itself never writes grants.
  void insertGrant(const QString &id, const QString &userId, const QString &kind, qint64 value,
                   const QDateTime &expires, bool revoked = false) {
    auto job = [=](db::Connection &c) {
      c.execute(
          QStringLiteral("INSERT INTO ad_reward_grants (id, user_id, kind, value, verification_id, server_verified_at, "
                         "granted_at, expires_at, revoked_at, created_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, 0)"),
          {id, userId, kind, value, QStringLiteral("v-") + id, expires.toSecsSinceEpoch() - 3600,
           expires.toSecsSinceEpoch(), revoked ? db::SqlValue(qint64(1)) : db::SqlValue()});
    };
    awaitTask(database->run(job));
  }

  testing::FakeClock clock;
  BinaryMessengerPair messengers;
  std::unique_ptr<ServiceContainer> container;
};

}  // namespace ovra::adstest
