/*
 * Checks when the services that need legal consent may start, by booting a container with
 * different stored consent versions and login sessions. A current version, or an older one with a
 * session, starts them during boot; the other stored states wait for afterLoginConsent. Results
 * are read from consentedStartFlag, the settings table, the captured log and the requests the fake
 * service received. Since the start-up sync runs detached, requests are waited for, and the
 * fixture's TearDown must know whether a sync is due.
 */
#include "app/account/ui/pages/account_hooks.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/consent/consented_startup.h"
#include "app/shell/container/container_scope.h"

#include <QWidget>

namespace ovra::legal_consent_test {

using shell_test::BootedAppTest;

class LegalConsentTest : public BootedAppTest {
 protected:
  // The start-up sync refreshes the session through the account.
  void SetUp() override {
    // The base comes first, as it creates the service, secrets and logs that boot uses. The hooks
    // must be installed before a test boots its container.
    BootedAppTest::SetUp();
    installAccountHooks(*hooks);
  }
  // Destroyed after TearDown has waited for the detached sync, so the account hooks stay in place
  // while it runs.
  ScopedFeatureHooks hooks;

  // A page of the routed app, as the login page is when its form is sent.
  std::unique_ptr<QWidget> pageIn(ServiceContainer &container) {
    // The page is a child of root, so resetting the returned pointer deletes it as well; tests
    // reach it with findChild.
    auto root = std::make_unique<QWidget>();
    new ContainerScope(container, root.get());
    new QWidget(root.get());
    return root;
  }
  bool upgradeLogged() const {
    return !logs->find(QStringLiteral("legal consent upgraded for existing session")).empty();
  }
};

TEST_F(LegalConsentTest, CurrentVersionStartsTheConsentedServicesAtBoot) {
  auto container = boot({QStringLiteral("2026-10-31.3"), false});
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->read(consentedStartFlag));
  EXPECT_FALSE(upgradeLogged());
  ASSERT_TRUE(waitUntil([&] { return service.count("GET", "/config") == 1; }));
}

TEST_F(LegalConsentTest, OlderVersionWithASessionIsUpgradedAndStarts) {
  // The session is what permits the upgrade: the same old version without one stays pending in the
  // parameterized test below.
  auto container = boot({QStringLiteral("2025-01-01.1"), true});
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->read(consentedStartFlag));
  const auto upgraded =
      logs->find(QStringLiteral("legal consent upgraded for existing session"), QStringLiteral("legal.consent"));
  ASSERT_EQ(upgraded.size(), 1u);
  EXPECT_EQ(upgraded.front().data.value("from", std::string()), "2025-01-01.1");
  EXPECT_EQ(upgraded.front().data.value("to", std::string()), "2026-10-31.3");
  EXPECT_EQ(storedSetting(*container, QStringLiteral("legal.consent.version")), QStringLiteral("2026-10-31.3"));
  const auto acceptedAt = storedSetting(*container, QStringLiteral("legal.consent.acceptedAt"));
  ASSERT_TRUE(acceptedAt);
  EXPECT_TRUE(QDateTime::fromString(*acceptedAt, Qt::ISODateWithMs).isValid()) << acceptedAt->toStdString();
  ASSERT_TRUE(waitUntil([&] { return service.count("POST", "/auth/refresh") == 1; }));
}

// No version means nothing is stored, which differs from a stored empty text. The name becomes the
// test's suffix, so it may hold only characters valid in a test name.
struct PendingCase {
  const char *name;
  std::optional<QString> version;
  bool session;
};

class PendingConsentTest : public LegalConsentTest, public ::testing::WithParamInterface<PendingCase> {};

// Nothing consented starts until the login form is sent with the box ticked; that start tracks the
// launch once and syncs, and a second submit starts nothing again.
TEST_P(PendingConsentTest, NothingStartsUntilTheLoginConsent) {
  auto container = boot({GetParam().version, GetParam().session});
  ASSERT_TRUE(container);
  EXPECT_FALSE(container->read(consentedStartFlag));
  EXPECT_FALSE(upgradeLogged());
  EXPECT_FALSE(QCoro::waitFor(loadLegalConsent(*container)));
  EXPECT_TRUE(logs->contains(QStringLiteral("legal consent pending: device sync and analytics deferred")));

  // Tracked before consent on purpose: settle then moves the clock ten seconds, enough to show
  // that no upload or sync slips out.
  container->read(analyticsTrackerProvider)->track(QStringLiteral("app_open"));
  settle();
  EXPECT_TRUE(service.received().empty());
  EXPECT_EQ(storedSetting(*container, QStringLiteral("legal.consent.version")), GetParam().version);

  auto page = pageIn(*container);
  QCoro::waitFor(shell::Startup::afterLoginConsent(page->findChild<QWidget *>()));
  EXPECT_TRUE(container->read(consentedStartFlag));
  // boot sets this only when the services started during boot. Here they start later, so without
  // this line TearDown would not wait for the sync that still uses the fixture's clock and
  // service.
  expectStartupSync = true;
  EXPECT_TRUE(QCoro::waitFor(loadLegalConsent(*container)));
  ASSERT_TRUE(waitUntil([&] { return service.count("GET", "/config") == 1; }));
  // Without a session the events wait in the table for the first upload with one.
  ASSERT_TRUE(waitUntil([&] { return recordedEventNames(*container).size() >= 2; }, true));

  QCoro::waitFor(shell::Startup::afterLoginConsent(page->findChild<QWidget *>()));
  settle();
  // Exactly two entries remain after both submits, so the second added none, and app_open appears
  // once although the test also tracked it before consent.
  EXPECT_EQ(recordedEventNames(*container), (QStringList{QStringLiteral("app_start"), QStringLiteral("app_open")}));
  EXPECT_EQ(service.count("GET", "/config"), 1);
}

// The third case shows that a session alone is not enough: with an empty stored version there is
// no older consent to upgrade.
INSTANTIATE_TEST_SUITE_P(Stored, PendingConsentTest,
                         ::testing::Values(PendingCase{"nothing", std::nullopt, false},
                                           PendingCase{"olderWithoutSession", QStringLiteral("2025-01-01.1"), false},
                                           PendingCase{"emptyWithSession", QString(), true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A page that has gone by the time the consent is written starts nothing; the consent stays recorded.
TEST_F(LegalConsentTest, LoginConsentOfAClosedPageOnlyRecords) {
  auto container = boot({std::nullopt, false});
  ASSERT_TRUE(container);
  auto page = pageIn(*container);
  auto pending = shell::Startup::afterLoginConsent(page->findChild<QWidget *>());
  // The page goes while the consent call is still pending, so whatever runs after the write must
  // not rely on the widget. expectStartupSync stays false because no sync is started.
  page.reset();
  QCoro::waitFor(std::move(pending));
  EXPECT_FALSE(container->read(consentedStartFlag));
  EXPECT_EQ(storedSetting(*container, QStringLiteral("legal.consent.version")), QStringLiteral("2026-10-31.3"));
}

}  // namespace ovra::legal_consent_test
