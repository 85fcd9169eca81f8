// A link imported through the real engine over its channels, from a seeder on loopback.
#include "import_test_fixture.h"

#include "app/downloads/domain/engine/torrent_bridge.h"
#include "support/engine/engine_channel_harness.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::restest {
namespace {

class ResourceImportEngineTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    harness.startHost();
    engine = std::make_unique<TorrentEngine>(std::make_shared<TorrentBridge>(harness.appMessenger()));
    // The real engine waits real seconds. On the fake clock, which nothing would advance here, the
    // budget would not run out.
    buildService(*engine, true, true);
  }
  void TearDown() override {
    // Releases the service before the engine it refers to; the engine in turn goes while the
    // harness behind its messenger is alive.
    ImportFixture::TearDown();
    engine.reset();
    harness.reportLog(HasFailure());
  }

  // Declared before the engine so that it is destroyed after it.
  testing::EngineChannelHarness harness;
  std::unique_ptr<TorrentEngine> engine;
};

TEST_F(ResourceImportEngineTest, ASeedersLinkBecomesAStoredReportedResource) {
  signIn();
  // One file lies in a subfolder, to show that nested paths survive the way through the channels.
  swarm::LoopbackSeeder seeder(std::filesystem::path(harness.path("seed")), "季一",
                               {{"e1.mkv", 70000}, {"sub/e1.srt", 900}, {"notes.txt", 12}});
  const QString link = QString::fromStdString(seeder.magnet());
  const QString hash = QString::fromStdString(seeder.infoHash());

  const auto result = import(link, std::chrono::seconds(40));
  ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
  // A reference into result, still read after the second import, so result has to stay in scope.
  const ResourceDetail &d = result.value().detail;
  EXPECT_EQ(d.resource.infoHash, hash);
  EXPECT_EQ(d.resource.name, QStringLiteral("季一"));
  EXPECT_EQ(d.resource.totalSize, 70000 + 900 + 12);
  QStringList paths;
  for (const ResourceFile &f : d.files) paths << f.path;
  // Stored paths begin with the torrent's name as their top folder.
  EXPECT_TRUE(paths.contains(QStringLiteral("季一/sub/e1.srt"))) << paths.join(u',').toStdString();
  // The table starts empty, so the count of all rows is the number stored for this import.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resource_files")), QString::number(d.files.size()));

  const auto reports = service.received(QStringLiteral("/resources/parse"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].json()["files"].size(), d.files.size());
  ASSERT_TRUE(waitUntil([this] { return service.count("POST", QStringLiteral("/resource-metadata")) == 1; }));
  EXPECT_EQ(service.received(QStringLiteral("/resource-metadata"))[0].json()["infoHash"], hash.toLower().toStdString());
  EXPECT_EQ(service.count("GET", QStringLiteral("/resource-metadata/") + hash), 1);  // asked first, missed

  // Now the cache knows it: another user's import of the link needs no engine.
  signIn(QStringLiteral("u2"));
  // This user does not own the first user's resource, so the ownership check cannot end the import
  // early. The answer comes from the metadata the first import posted.
  const auto cached = import(link);
  ASSERT_TRUE(cached.isSuccess()) << cached.toString().toStdString();
  EXPECT_EQ(cached.value().detail.files.size(), d.files.size());
  // The seeder is still running, so success alone would not show that the cache was used; the log
  // line does.
  EXPECT_TRUE(sink->contains(QStringLiteral("resource metadata served from cache")));
}

TEST_F(ResourceImportEngineTest, AnUnservedLinkTimesOutWithADiagnosis) {
  signIn();
  // These three seconds pass in real time. They are less than the 20 seconds of a full attempt, so
  // a single shortened attempt uses up the budget.
  const auto result = import(QString::fromStdString(swarm::unservedMagnet()), std::chrono::seconds(3));
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->code(), AppErrorCode::torrentMetadataTimeout);
  EXPECT_EQ(result.error()->details()["parseDiagnosis"], "network_limited");  // no DHT on loopback
  EXPECT_EQ(result.error()->details()["peers"], 0);
  // A failed import leaves nothing behind: no row is stored and nothing is reported.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("0"));
  EXPECT_EQ(service.count("POST", QStringLiteral("/resources/parse")), 0);
}

}  // namespace
}  // namespace ovra::restest
