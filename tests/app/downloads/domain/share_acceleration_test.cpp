// Share acceleration over the real engine behind the relay: nothing is asked of the engine where
// sharing can never be allowed, and a stop only ever reaches a torrent this service seeded that has no
// file still downloading.

#include "app/downloads/domain/acceleration/share_acceleration.h"
#include "app/core/config/remote_config.h"
#include "app/data/daos/local_settings_dao.h"
#include "service_fixture.h"

namespace ovra::downloads_test {
namespace {

// Forty hex digits, the length of a hex info hash in a btih magnet link. The done torrent has one
// completed task; the mixed one has a completed and a downloading task.
const QString kDone = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
const QString kMixed = QStringLiteral("ffffffffffffffffffffffffffffffffffffffff");

class WifiDevice final : public DeviceStateService {
 public:
  DeviceState current() const override {
    DeviceState s;
    s.supported = true;
    s.connected = true;
    s.networkType = DeviceNetworkType::wifi;
    return s;
  }
};

// Gives u1 two torrents that differ in one point: whether a file is still downloading. That makes
// the second test's single seed and single stop attributable to the done torrent.
class ShareAccelerationTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    repository_ = std::make_shared<SettingsRepository>(database_->localSettingsDao(), clock_);
    settings_ = std::make_shared<SettingsService>(repository_, [] { return RemoteConfig::bundled(); });
    addResource(QStringLiteral("done"), 2, QStringLiteral("magnet:?xt=urn:btih:") + kDone, QStringLiteral("u1"), kDone);
    addResource(QStringLiteral("mixed"), 2, QStringLiteral("magnet:?xt=urn:btih:") + kMixed, QStringLiteral("u1"),
                kMixed);
    completed(QStringLiteral("d0"), QStringLiteral("done"), 0, kDone);
    completed(QStringLiteral("m0"), QStringLiteral("mixed"), 0, kMixed);
    // Shares its hash with the completed m0, so the mixed torrent as a whole must be left alone
    // although one of its files is finished.
    Task running = makeTask(QStringLiteral("m1"), QStringLiteral("mixed"), 1, TaskStatus::downloading, kMixed);
    running.userId = QStringLiteral("u1");
    saveTask(running);
  }
  // Makes the task row, the file on disk and the local file record agree. For index 0 that is 1000
  // bytes at file0 in the torrent's folder, for index 1 it would be 1001 bytes at file1.
  void completed(const QString &id, const QString &resource, qint64 index, const QString &hash) {
    Task t = makeTask(id, resource, index, TaskStatus::completed, hash);
    t.userId = QStringLiteral("u1");
    saveTask(t);
    const QString path = storage_->taskDownloadDirectory(hash) + QStringLiteral("/file") + QString::number(index);
    writeFile(path, 1000 + index);  // the resource file's size
    LocalFile f;
    f.resourceFileId = t.resourceFileId;
    f.userId = QStringLiteral("u1");
    f.localUri = path;
    f.size = 1000 + index;
    f.exists = true;
    f.updatedAt = at(0);
    ASSERT_TRUE(awaitTask(localFiles_->upsert(f)).isSuccess());
  }
  // The device state is the one collaborator the tests vary; the rest come from the fixture, so
  // both tests see the same rows and files.
  std::unique_ptr<ShareAcceleration> make(std::shared_ptr<DeviceStateService> device) {
    ShareAcceleration::Collaborators c;
    c.tasks = tasks_;
    c.resources = repositoryTaskResources(database_, user_);
    c.localFiles = localFiles_;
    c.engine = engine_;
    c.settings = settings_;
    c.deviceState = std::move(device);
    c.storage = storage_;
    return std::make_unique<ShareAcceleration>(c);
  }
  // Waits up to ten seconds for the current pass to end, then runs events still queued. A count
  // taken earlier could miss a call about to be made.
  void settle(ShareAcceleration &share) {
    spinUntil([&share] { return !share.isRunning(); }, 10000);
    QCoreApplication::processEvents();
  }
  // Adds seeds and stops together, so zero shows that neither was asked for.
  size_t seedCalls() const { return relay_.callsOf("seedTask").size() + relay_.callsOf("unseedTask").size(); }

  std::shared_ptr<SettingsRepository> repository_;
  std::shared_ptr<SettingsService> settings_;
};

TEST_F(ShareAccelerationTest, WithoutDeviceStateTheEngineIsAskedNothing) {
  auto share = make(std::make_shared<UnsupportedDeviceStateService>());
  share->start();
  settle(*share);
  // An explicit request must be as quiet as the start, so a pass is run for each.
  share->requestReconcile();
  settle(*share);
  EXPECT_EQ(seedCalls(), 0u);
}

TEST_F(ShareAccelerationTest, OnlyFinishedTorrentsAreSeededAndOnlyThoseAreStopped) {
  auto share = make(std::make_shared<WifiDevice>());
  share->start();
  settle(*share);
  ASSERT_EQ(relay_.callsOf("seedTask").size(), 1u);  // the mixed torrent still downloads a file
  EXPECT_EQ(relay_.callsOf("seedTask")[0].arguments["magnet"],
            (QStringLiteral("magnet:?xt=urn:btih:") + kDone).toStdString());
  // The resource has two files, but only index 0 has a completed task, so only that index is
  // offered.
  EXPECT_EQ(relay_.callsOf("seedTask")[0].arguments["selectedFileIndexes"], (JsonMap{0}));

  UserSettings::Update off;
  // Wi-Fi stays connected, so the setting is the only thing that changes between the two passes.
  off.shareAcceleration = false;
  ASSERT_TRUE(awaitTask(settings_->update(off)).isSuccess());
  share->requestReconcile();
  settle(*share);
  const auto stops = relay_.callsOf("unseedTask");
  ASSERT_EQ(stops.size(), 1u);
  // The stop names the torrent by its hash, not by the task row's id d0.
  EXPECT_EQ(stops[0].arguments["taskId"], kDone.toStdString());
  // Sharing is still off here, but the torrent was already stopped, so another pass must not
  // repeat the call.
  share->requestReconcile();
  settle(*share);
  EXPECT_EQ(relay_.callsOf("unseedTask").size(), 1u);
}

}  // namespace
}  // namespace ovra::downloads_test
