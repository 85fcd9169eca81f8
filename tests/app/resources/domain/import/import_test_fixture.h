/*
 * Wires a ResourceService to collaborators whose answers the test controls, so that a whole import
 * can run inside one test. A derived fixture calls buildService once SetUp has made the
 * collaborators, scripts the engine and the entitlements through their public fields, starts an
 * import, and then reads the result, the recorded engine calls and the hashes collected in
 * imported. Configuration, settings, limiter and the scripted engine share one fake clock, so a
 * metadata wait in the engine moves time for the others too.
 */
#pragma once
// The import's collaborators around the resource store: configuration, local settings, the guest
// limiter, the metadata cache client, fixed entitlements and a torrent engine given by the test.

#include "app/resources/resources_test_fixture.h"

#include "app/account/domain/rights/membership_service.h"
#include "app/core/config/config_cache_store.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/resources/domain/import/guest_parse_limiter.h"
#include "app/resources/domain/import/resource_metadata_cache_api.h"
#include "app/resources/domain/import/resource_service.h"

namespace ovra::restest {

// Entitlements as the test sets them; a failure when `failure` is set.
class FixedMembership final : public MembershipService {
 public:
  QCoro::Task<Result<Entitlements>> computeEntitlements() override {
    // Counted before the failure check, so a refused computation counts as well, and a count of 0
    // proves that a path did not ask for entitlements.
    ++calls;
    if (failure) co_return Failure(failure);
    co_return Success(entitlements);
  }
  Entitlements entitlements;
  AppErrorPtr failure;
  int calls = 0;
};

// An engine whose answers the test scripts; every metadata wait moves the fake clock by its time-out,
// as a real wait would.
class ScriptedEngine final : public TorrentEngine {
 public:
  // The base gets a null bridge; the overrides below answer from the fields and do not touch it.
  explicit ScriptedEngine(testing::FakeClock &clock) : TorrentEngine(nullptr), clock_(clock) {}

  QCoro::Task<TorrentTaskHandle> addMagnet(QString magnet, qint64 budgetMs) override {
    // Recorded before addFailure is raised, so a failed add still shows in added.
    added.push_back({magnet, budgetMs});
    if (addFailure) addFailure->raise();
    const QString hash = MagnetUri::parse(magnet).infoHash;
    co_return TorrentTaskHandle{hash, hash, TaskStatus::parsing};
  }
  QCoro::Task<ParseDiagnostics> parseDiagnostics(QString) override {
    ++diagnosticsCalls;
    // An empty script throws as for an unknown task. Otherwise the front entry is answered and
    // dropped until one is left, which then repeats: with entries of 8 and 25 nodes the first call
    // gives 8 and later calls give 25.
    if (diagnostics.empty()) throw NativeError(AppErrorCode::torrentNotFound, QStringLiteral("解析任务不存在"));
    ParseDiagnostics next = diagnostics.front();
    if (diagnostics.size() > 1) diagnostics.erase(diagnostics.begin());
    co_return next;
  }
  QCoro::Task<TorrentMetadata> fetchMetadata(QString, qint64 timeoutMs) override {
    timeouts.push_back(timeoutMs);
    // The current attempt is already in timeouts. With metadataAfterAttempts = 1 the first call
    // sees size 1 and goes on to fail, the second sees 2 and returns; 0 succeeds at once.
    if (metadataAfterAttempts >= 0 && int(timeouts.size()) > metadataAfterAttempts) co_return TorrentMetadata(metadata);
    if (fetchFailure) fetchFailure->raise();
    // Time moves before the throw, so the caller sees its budget reduced by the whole attempt when
    // it decides on another. A fetchFailure above leaves the clock as it was.
    clock_.advance(std::chrono::milliseconds(timeoutMs));
    throw NativeError(AppErrorCode::torrentMetadataTimeout, QStringLiteral("等待 Metadata 超时"),
                      JsonMap{{"method", "fetchMetadata"}, {"channel", "com.tmlq.ovra/torrent"}});
  }

  std::vector<std::pair<QString, qint64>> added;
  std::vector<qint64> timeouts;
  std::vector<ParseDiagnostics> diagnostics;
  int diagnosticsCalls = 0;
  int metadataAfterAttempts = 0;  // attempts that time out before the metadata comes; -1: never
  TorrentMetadata metadata;
  AppErrorPtr addFailure;
  AppErrorPtr fetchFailure;

 private:
  testing::FakeClock &clock_;
};

class ImportFixture : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    // The base SetUp must have run, since client and db are dereferenced here; each object is
    // built before the one that takes a reference to it.
    configRepository = std::make_unique<ConfigRepository>(ConfigApi(*client), configCache, clock);
    config = std::make_unique<ConfigService>(*configRepository);
    settings = std::make_unique<SettingsRepository>(db->localSettingsDao(), clock);
    limiter = std::make_unique<GuestParseLimiter>(*settings, *config, clock);
    cacheApi = std::make_unique<ResourceMetadataCacheApi>(*client);
    // Roomy enough for the imports of these tests, so the capacity check matters only where a test
    // lowers it.
    membership.entitlements.baseCapacityBytes = 1'000'000;
  }
  void TearDown() override {
    // The service goes first, while the collaborators it refers to still exist.
    resources.reset();
    ResourcesFixture::TearDown();
  }

  // The service over the given engine (the scripted one unless the test brings the real engine).
  // realTime: the budget's deadline and the progress timer run on the wall clock (a real engine waits
  // real time).
  void buildService(TorrentEngine &engine, bool withCache = true, bool realTime = false) {
    // The casts give both branches one type, as the two clocks are of different classes. Only the
    // service changes clock: configuration, settings and limiter stay on the fake one.
    const Clock &serviceClock = realTime ? static_cast<const Clock &>(SystemClock::instance()) : clock;
    TimerSource &serviceTimers = realTime ? static_cast<TimerSource &>(SystemClock::instance()) : clock;
    // The user id is read through a callback, so a sign-in after this call is seen by the service.
    resources =
        std::make_unique<ResourceService>(ResourceService::Dependencies{*repo,
                                                                        engine,
                                                                        capacity,
                                                                        membership,
                                                                        *config,
                                                                        [this] { return session.currentUserId(); },
                                                                        *limiter,
                                                                        withCache ? cacheApi.get() : nullptr,
                                                                        {},
                                                                        serviceClock,
                                                                        serviceTimers});
    resources->onImported = [this](QString infoHash) { imported << infoHash; };
  }
  void setConfig(nlohmann::json values) { config->apply(RemoteConfig::fromResponse({{"values", values}}, clock)); }

  // The total is split by integer division: 300 over three paths gives 100 each, while 10 over
  // three would give 3 each and keep a total of 10. Without paths the loop does not run, so
  // nothing is divided by zero.
  static TorrentMetadata metadataOf(const QString &infoHash, qint64 totalSize, QStringList paths,
                                    const QString &name = QStringLiteral("剧集")) {
    TorrentMetadata m{infoHash, name, totalSize, {}};
    for (int i = 0; i < paths.size(); ++i)
      m.files.push_back(TorrentFileInfo{i, paths[i], totalSize / paths.size(), std::nullopt});
    return m;
  }
  // The budget counts on the service's clock; 30000 is awaitTask's own limit and separate from it.
  Result<ResourceFolder> import(const QString &link, std::chrono::milliseconds budget = std::chrono::seconds(40)) {
    return awaitTask(resources->importMagnetGuarded(link, budget), 30000);
  }

  // Members are destroyed in reverse order, so the limiter goes before the settings and
  // configuration it was given.
  MemoryConfigCacheStore configCache;
  std::unique_ptr<ConfigRepository> configRepository;
  std::unique_ptr<ConfigService> config;
  std::unique_ptr<SettingsRepository> settings;
  std::unique_ptr<GuestParseLimiter> limiter;
  std::unique_ptr<ResourceMetadataCacheApi> cacheApi;
  CapacityService capacity;
  FixedMembership membership;
  std::unique_ptr<ResourceService> resources;
  QStringList imported;
};

}  // namespace ovra::restest
