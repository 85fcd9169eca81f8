/*
 * Runs a charge ledger through a real API client against a fake wallet service and checks that the
 * money and the marker files on disk stay in step. A charge takes crystals and leaves one marker
 * file named after the request id. The run then ends in settle(), which drops the marker and keeps
 * the charge, or in refundCharge(), which returns the crystals first. A marker that outlives its
 * run is picked up later by resumePendingRefunds(). The tests judge each step from three sides:
 * the wallet balance, the requests the service received and the files left in the marker folder.
 */
#include "app/subtitles_ai/domain/subtitle_charge_ledger.h"
#include "app/core/net/api_client.h"
#include "app/core/net/request_headers_interceptor.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::awaitTask;
using ovra::testing::FakeReply;

const QString kUser = QStringLiteral("u-1");

// The real API client against the fake service, signed in as u-1 with 100 crystals and no free run.
struct ChargeFixture {
  // Member order matters: makeLedger() runs while ledger is being initialised and uses service,
  // dir, client and api, so those four must be declared, and thus constructed, before it.
  testing::FakeService service;
  QTemporaryDir dir;
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<SubtitleChargeApi> api;
  SubtitleChargeLedger ledger;

  ChargeFixture() : ledger(makeLedger()) {}

  // Starts the service first because the client settings take their base URL from it, then fills
  // client and api as a side effect before the ledger is returned.
  SubtitleChargeLedger makeLedger() {
    service.start();
    service.state().issueTokens();
    service.state().sessionUserId = kUser;
    // Each charge costs 30 and no run is free, so one charge moves the wallet from 100 to 70 and a
    // second open one to 40.
    service.state().subtitleBilling = {{"cost", 30}, {"freePerDay", 0}, {"wallets", {{kUser.toStdString(), 100}}}};
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.0.0");
    settings.connectTimeout = settings.sendTimeout = settings.receiveTimeout = std::chrono::milliseconds(2000);
    client = std::make_unique<ApiClient>(settings);
    // The interceptor keeps a plain pointer to service and reads the access token when a request
    // is made, so the service has to outlive the client.
    testing::FakeService *svc = &service;
    client->addInterceptor(std::make_unique<RequestHeadersInterceptor>(
        [svc]() -> QCoro::Task<std::optional<QString>> { co_return QString(svc->state().accessToken); },
        settings.clientVersion));
    api = std::make_shared<SubtitleChargeApi>(*client);
    return SubtitleChargeLedger(
        dir.filePath(QStringLiteral("refunds")), api, AppLogger(QStringLiteral("subtitle.mt.controller")),
        {QStringLiteral("subtitle translate refunded"), QStringLiteral("subtitle translate refund deferred")});
  }

  int balance() { return service.state().subtitleBilling["wallets"][kUser.toStdString()].get<int>(); }
  // Lists plain files only, and gives an empty list when the folder does not exist yet, so
  // isEmpty() also holds before a first charge.
  QStringList markers() const { return QDir(ledger.markerFolder()).entryList(QDir::Files); }
  int refundCalls() const { return service.count("POST", QStringLiteral("/subtitle/translate/refund")); }
  int chargeCalls() const { return service.count("POST", QStringLiteral("/subtitle/translate/charge")); }
};

TEST(SubtitleChargeLedger, ChargesOnceAndRefundsAFailedRun) {
  ChargeFixture f;
  const QString id = newRequestId();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(id)
          .hasMatch());
  awaitTask(f.ledger.charge(QStringLiteral("en"), true, id, kUser, false));
  EXPECT_EQ(f.balance(), 70);
  EXPECT_EQ(f.ledger.chargedRequestId(), id);
  // While the run is open its marker is on disk, so the refund could still be made after a
  // restart.
  EXPECT_EQ(f.markers(), QStringList({id + QStringLiteral(".json")}));
  const auto body = f.service.received(QStringLiteral("/subtitle/translate/charge")).last().json();
  EXPECT_EQ(body,
            nlohmann::json({{"requestId", id.toStdString()}, {"sourceLanguage", "en"}, {"targetLanguage", "zh"}}));
  QFile marker(f.ledger.markerFile(id));
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  // The marker's content holds just the user; the request id is carried by the file name.
  EXPECT_EQ(nlohmann::json::parse(marker.readAll().toStdString()), nlohmann::json({{"userId", "u-1"}}));

  awaitTask(f.ledger.refundCharge(kUser));
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
  EXPECT_FALSE(f.ledger.chargedRequestId());

  // A run that succeeds keeps its charge and drops its marker.
  awaitTask(f.ledger.charge(QString(), true, newRequestId(), kUser, false));
  // With no source language the body shrinks from three fields to two.
  EXPECT_EQ(f.service.received(QStringLiteral("/subtitle/translate/charge")).last().json().size(), 2u);
  awaitTask(f.ledger.settle());
  EXPECT_TRUE(f.markers().isEmpty());
  EXPECT_EQ(f.balance(), 70);
}

TEST(SubtitleChargeLedger, RefusedChargesBecomeJobErrors) {
  struct Case {
    const char *name;
    std::optional<FakeReply> reply;  // none: the real wallet answers (30 short)
    bool online, member;
    QString message, code;
  };
  const std::vector<Case> cases = {
      {"wallet short", std::nullopt, true, false, QStringLiteral("极速晶石不足"),
       QStringLiteral("SPEED_STONE_INSUFFICIENT")},
      {"insufficient, blank message", FakeReply::json(402, {{"code", "SPEED_STONE_INSUFFICIENT"}, {"message", "  "}}),
       true, false, QStringLiteral("极速晶石不足，先去做任务或看广告攒一些"),
       QStringLiteral("SPEED_STONE_INSUFFICIENT")},
      {"disabled, blank message", FakeReply::json(403, {{"code", "SUBTITLE_TRANSLATE_DISABLED"}, {"message", " "}}),
       true, false, QStringLiteral("字幕翻译暂未开放"), QStringLiteral("SUBTITLE_TRANSLATE_DISABLED")},
      {"no answer", FakeReply::dropped(), true, false, QString(), QStringLiteral("MT_CHARGE_FAILED")},
      {"offline, not a member", std::nullopt, false, false, QStringLiteral("需要联网确认本次翻译，连接网络后再试"),
       QStringLiteral("MT_NEED_NETWORK")},
  };
  for (const Case &c : cases) {
    ChargeFixture f;
    // With an empty wallet the unscripted online case is refused by the service itself, as 0 does
    // not cover the cost of 30.
    f.service.state().subtitleBilling["wallets"][kUser.toStdString()] = 0;
    if (c.reply) {
      f.service.script("POST", QStringLiteral("/subtitle/translate/charge"), *c.reply, -1);
    }
    try {
      awaitTask(f.ledger.charge(QStringLiteral("en"), c.online, newRequestId(), kUser, c.member));
      // Reached only when charge() returns normally, which no case here may do.
      ADD_FAILURE() << c.name;
    } catch (const SubtitleJobError &e) {
      // An empty expected message means that the wording is free, but the user must still get some
      // visible text.
      if (!c.message.isEmpty()) {
        EXPECT_EQ(e.message(), c.message) << c.name;
      } else {
        EXPECT_FALSE(e.message().trimmed().isEmpty()) << c.name;
      }
      EXPECT_EQ(e.code(), c.code) << c.name;
    }
    // A refused charge must leave nothing behind, or a later replay would ask for crystals that
    // were not taken.
    EXPECT_TRUE(f.markers().isEmpty()) << c.name;
    EXPECT_FALSE(f.ledger.chargedRequestId()) << c.name;
    // The client may send a request again after a dropped connection; offline nothing is sent.
    EXPECT_EQ(f.chargeCalls() > 0, c.online) << c.name;
  }
  // Offline members go on without a charge.
  ChargeFixture f;
  awaitTask(f.ledger.charge(QStringLiteral("en"), false, newRequestId(), kUser, true));
  EXPECT_EQ(f.chargeCalls(), 0);
  EXPECT_TRUE(f.markers().isEmpty());
}

TEST(SubtitleChargeLedger, ReplaysMarkersForTheirOwnUser) {
  ChargeFixture f;
  // A charge whose immediate refund fails keeps its marker for the replay.
  const QString failed = newRequestId();
  awaitTask(f.ledger.charge(QStringLiteral("en"), true, failed, kUser, false));
  // This scripted failure is used up by the refund below; the replay further down gets the
  // wallet's own answers again.
  f.service.script("POST", QStringLiteral("/subtitle/translate/refund"), FakeReply::json(500, {{"message", "down"}}));
  awaitTask(f.ledger.refundCharge(kUser));
  EXPECT_EQ(f.balance(), 70);
  EXPECT_EQ(f.markers().size(), 1);

  // Writes markers directly, without a charge, to set up leftovers of other runs.
  f.ledger.writeRefundMarker(QStringLiteral("other-user-run"), QStringLiteral("u-2"));
  f.ledger.writeRefundMarker(QStringLiteral("unknown-run"), kUser);  // the service holds no such charge
  QFile broken(QDir(f.ledger.markerFolder()).filePath(QStringLiteral("broken.json")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("{not json");
  broken.close();
  // The run in progress keeps its own marker out of the replay.
  const QString active = newRequestId();
  awaitTask(f.ledger.charge(QStringLiteral("en"), true, active, kUser, false));
  EXPECT_EQ(f.balance(), 40);
  // The failed refund above was already counted, so only the difference shows what the replay
  // sends.
  const int before = f.refundCalls();

  awaitTask(f.ledger.resumePendingRefunds(kUser));
  // Before the replay 40 crystals remain; the failed run brings back 30, and the unknown run adds
  // nothing.
  EXPECT_EQ(f.balance(), 70);              // the failed run's crystals came back
  EXPECT_EQ(f.refundCalls() - before, 2);  // failed + unknown; not the broken one, the active one or u-2's
  // Both lists are sorted so that the comparison does not depend on the order of the directory
  // listing.
  QStringList left = f.markers();
  left.sort();
  QStringList expected = {active + QStringLiteral(".json"), QStringLiteral("other-user-run.json")};
  expected.sort();
  // Of five markers two remain. The refunded, the unknown and the unreadable one are removed, so
  // they are not tried again at each replay.
  EXPECT_EQ(left, expected);

  // A refund repeated by a second replay is harmless: the service answers "already refunded".
  f.ledger.writeRefundMarker(failed, kUser);
  // The marker goes even though no crystals move, which ends the repetition.
  awaitTask(f.ledger.resumePendingRefunds(kUser));
  EXPECT_EQ(f.balance(), 70);
  EXPECT_FALSE(f.markers().contains(failed + QStringLiteral(".json")));
}

}  // namespace
}  // namespace ovra
