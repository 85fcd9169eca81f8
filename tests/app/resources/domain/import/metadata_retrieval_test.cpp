// Metadata of a link: the service's cache, engine attempts within the budget, and the time-out diagnosis.
#include "import_test_fixture.h"

namespace ovra::restest {
namespace {

// In small letters; some tests below raise it to capitals to show that the match does not depend
// on case.
const QString kMetaHash = QStringLiteral("c12fe1c06bba254a9dc9f519b335aa7c1367a88a");

class MetadataRetrievalTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    buildService(engine);
  }
  // Shares the fixture's clock, so its waits use up the deadline the service reads. TearDown
  // releases the service before this member is destroyed.
  ScriptedEngine engine{clock};
};

// One budget and the time-out expected for each attempt, in order.
struct AttemptCase {
  const char *label;
  qint64 budgetMs;
  std::vector<qint64> timeouts;
};
// Found by GoogleTest through the argument's namespace; a failing case is then shown by its label
// instead of its raw bytes.
void PrintTo(const AttemptCase &c, std::ostream *os) { *os << c.label; }

class MetadataAttemptsTest : public MetadataRetrievalTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(MetadataAttemptsTest, AttemptsOfAtMostTwentySecondsFillTheBudget) {
  const AttemptCase &c = GetParam();
  engine.metadataAfterAttempts = -1;
  // The first sample has 8 nodes and the later ones 25. The node count grew but no peer came,
  // which is what the no_peers diagnosis below rests on.
  engine.diagnostics = {ParseDiagnostics{true, 8, 0, 0}, ParseDiagnostics{true, 25, 0, 0}};
  const MagnetUri magnet = MagnetUri::parse(QStringLiteral("magnet:?xt=urn:btih:") + kMetaHash);
  try {
    // No progress callback is given. The final true allows a report to the cache, yet none is
    // expected below because no metadata came.
    awaitTask(resources->fetchMetadataFromEngine(magnet, std::chrono::milliseconds(c.budgetMs), {}, true));
    ADD_FAILURE() << "metadata arrived";
  } catch (const AppError &error) {
    EXPECT_EQ(error.code(), AppErrorCode::torrentMetadataTimeout);
    EXPECT_EQ(error.details()["parseDiagnosis"], "no_peers");
    EXPECT_EQ(error.details()["method"], "fetchMetadata");  // the engine's own details stay
  }
  EXPECT_EQ(engine.timeouts, c.timeouts);
  // The attempts share one task: the link is added once, with the whole budget and not the 20
  // seconds of a single attempt.
  ASSERT_EQ(engine.added.size(), 1u);
  EXPECT_EQ(engine.added[0].second, c.budgetMs);
  EXPECT_EQ(service.count("POST", QStringLiteral("/resource-metadata")), 0);
}

// FortyFive shows the short rest: after two attempts of 20000 ms, 5000 ms are left for the third.
// TwentyHours shows an upper limit: 72,000,000 ms would hold 3600 attempts of that length, but the
// fetch ends after 60, that is after 1,200,000 ms, although the engine is still given the full
// budget when the link is added.
INSTANTIATE_TEST_SUITE_P(
    Budgets, MetadataAttemptsTest,
    ::testing::Values(AttemptCase{"Forty", 40000, {20000, 20000}},
                      AttemptCase{"HundredTwenty", 120000, {20000, 20000, 20000, 20000, 20000, 20000}},
                      AttemptCase{"FortyFive", 45000, {20000, 20000, 5000}}, AttemptCase{"Five", 5000, {5000}},
                      AttemptCase{"TwentyHours", 72'000'000, std::vector<qint64>(60, 20000)}));

TEST_F(MetadataRetrievalTest, ProgressIsPolledEveryTwoSecondsAndOtherFailuresEndAtOnce) {
  // One attempt times out and the second brings the metadata at once, so the fake clock moves by
  // exactly 20 seconds.
  engine.metadataAfterAttempts = 1;
  engine.metadata = metadataOf(kMetaHash, 10, {QStringLiteral("a.mkv")});
  engine.diagnostics = {ParseDiagnostics{true, 3, 1, 0}};
  std::vector<ParseDiagnostics> seen;
  const MagnetUri magnet = MagnetUri::parse(QStringLiteral("magnet:?xt=urn:btih:") + kMetaHash);
  const TorrentMetadata m = awaitTask(resources->fetchMetadataFromEngine(
      magnet, std::chrono::seconds(120), [&seen](const ParseDiagnostics &d) { seen.push_back(d); }, false));
  EXPECT_EQ(m.name, engine.metadata.name);
  // Lets callbacks still queued on the event loop run before they are counted.
  testing::spinEventLoop(20);
  EXPECT_EQ(seen.size(), 10u);          // one poll per 2 s of the 20 s the first attempt waited
  EXPECT_EQ(clock.pendingTimers(), 0);  // the poll timer ends with the fetch
  EXPECT_EQ(service.count("POST", QStringLiteral("/resource-metadata")), 0);  // a guest's fetch is not reported

  // Clearing the record also restarts the attempt count: the next call is attempt 1 again, not
  // above metadataAfterAttempts, so it reaches fetchFailure instead of returning the metadata.
  engine.timeouts.clear();
  engine.fetchFailure = AppError::create(AppErrorCode::torrentEngineUnavailable, QStringLiteral("下载引擎暂不可用"));
  try {
    awaitTask(resources->fetchMetadataFromEngine(magnet, std::chrono::seconds(120), {}, true));
    ADD_FAILURE() << "metadata arrived";
  } catch (const AppError &error) {
    EXPECT_EQ(error.code(), AppErrorCode::torrentEngineUnavailable);
    // Only a metadata time-out gets a diagnosis; this failure passes through without added
    // details, and no second attempt follows although the budget is untouched.
    EXPECT_FALSE(error.hasDetails());
  }
  EXPECT_EQ(engine.timeouts.size(), 1u);
}

TEST(MetadataDiagnosis, NamesWhyNoMetadataCame) {
  // The details already hold a stale peers value and a method entry: the diagnosis has to replace
  // the first and keep the second.
  const AppErrorPtr timeout =
      AppError::create(AppErrorCode::torrentMetadataTimeout, QStringLiteral("等待 Metadata 超时"),
                       JsonMap{{"peers", "old"}, {"method", "fetchMetadata"}});
  struct Case {
    std::optional<ParseDiagnostics> start;
    // Set in every row, because the checks dereference it; a missing end sample is tested after
    // the loop.
    std::optional<ParseDiagnostics> end;
    const char *diagnosis;
    // The expected dhtNodesStart. Where no start sample exists, the end's node count takes its
    // place, as in the rows with 40.
    qint64 nodesStart;
  };
  // A non-zero third value gives metadata_pending whatever the node counts are. With zero there,
  // growth from 8 to 25 nodes gives no_peers, while a count that stays at 25 gives
  // network_limited. Growth alone is not enough, as 2 to 10 is still network_limited. A missing
  // start counts as no growth, so 40 nodes at the end give network_limited too.
  const std::vector<Case> cases{
      {ParseDiagnostics{true, 8, 0, 0}, ParseDiagnostics{true, 25, 0, 0}, "no_peers", 8},
      {ParseDiagnostics{true, 25, 0, 0}, ParseDiagnostics{true, 25, 0, 0}, "network_limited", 25},
      {ParseDiagnostics{true, 2, 0, 0}, ParseDiagnostics{true, 10, 0, 0}, "network_limited", 2},
      {ParseDiagnostics{false, 0, 0, 0}, ParseDiagnostics{false, 0, 2, 1}, "metadata_pending", 0},
      {std::nullopt, ParseDiagnostics{true, 40, 0, 0}, "network_limited", 40},
      {std::nullopt, ParseDiagnostics{true, 40, 1, 0}, "metadata_pending", 40},
  };
  for (const Case &c : cases) {
    // The end sample is passed before the start sample, the reverse of the table's columns.
    const AppErrorPtr out = ResourceService::diagnoseMetadataTimeout(timeout, c.end, c.start);
    EXPECT_EQ(out->details()["parseDiagnosis"], c.diagnosis);
    EXPECT_EQ(out->details()["dhtNodesStart"], c.nodesStart);
    EXPECT_EQ(out->details()["dhtNodesEnd"], c.end->dhtNodes);
    EXPECT_EQ(out->details()["peers"], c.end->peers);
    EXPECT_EQ(out->details()["method"], "fetchMetadata");
    EXPECT_EQ(out->code(), AppErrorCode::torrentMetadataTimeout);
    EXPECT_EQ(out->message(), timeout->message());
  }
  // Without an end sample there is nothing to judge, so the error comes back as it was.
  EXPECT_EQ(ResourceService::diagnoseMetadataTimeout(timeout, std::nullopt, ParseDiagnostics{}), timeout);
  // An error with another code is returned unchanged even when an end sample is at hand.
  const AppErrorPtr other = AppError::create(AppErrorCode::torrentMetadataFailed, QStringLiteral("x"));
  EXPECT_EQ(ResourceService::diagnoseMetadataTimeout(other, ParseDiagnostics{}, std::nullopt), other);
}

TEST(MetadataCacheReply, IsUsedOnlyForTheRequestedTorrentWithContainedPaths) {
  auto reply = [](const char *hash, nlohmann::json files) {
    return nlohmann::json{{"infoHash", hash}, {"name", "合集"}, {"totalSize", 999}, {"files", files}};
  };
  // The entry with an empty path is dropped, so two of three remain. They keep the reply's order,
  // which puts index 0 second, and the entry without a size counts as 0 bytes. A backslash is
  // accepted as a separator.
  const nlohmann::json good = nlohmann::json::array(
      {{{"index", 1}, {"path", "合集/b.mkv"}, {"size", 5}}, {{"path", ""}}, {{"index", 0}, {"path", "合集\\a.mkv"}}});
  // The hash in capitals still matches the requested one in small letters.
  const auto parsed =
      ResourceService::parseCachedMetadata(reply("C12FE1C06BBA254A9DC9F519B335AA7C1367A88A", good), kMetaHash);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->totalSize, 999);  // as the reply says, not summed from the files
  ASSERT_EQ(parsed->files.size(), 2u);
  EXPECT_EQ(parsed->files[1].fileIndex, 0);
  EXPECT_EQ(parsed->files[1].size, 0);

  EXPECT_FALSE(
      ResourceService::parseCachedMetadata(reply("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", good), kMetaHash));
  EXPECT_FALSE(ResourceService::parseCachedMetadata(reply("", good), kMetaHash));
  // Here files is an object instead of a list, which makes the reply unusable.
  EXPECT_FALSE(ResourceService::parseCachedMetadata(reply(kMetaHash.toUtf8().constData(), {{"path", "a"}}), kMetaHash));
  // Neither entry has a usable path, so no file remains, and a reply without files is no hit.
  EXPECT_FALSE(ResourceService::parseCachedMetadata(
      reply(kMetaHash.toUtf8().constData(), {{{"size", 3}}, {{"path", ""}}}), kMetaHash));
  // One such path rejects the whole reply, even next to the good ok.mkv, whereas an empty path
  // above only drops its entry. The list covers parent steps, absolute paths, drive letters, and
  // empty or single-dot segments; a trailing slash counts as an empty last segment. Backslash
  // forms are included because a backslash separates folders as well.
  for (const char *path :
       {"../evil.exe", "a/../../b", "/etc/passwd", "a//b", "./a", "C:\\Windows\\x.dll", "d:x", "a\\..\\b", "a/"}) {
    const nlohmann::json files =
        nlohmann::json::array({{{"index", 0}, {"path", "ok.mkv"}}, {{"index", 1}, {"path", path}}});
    EXPECT_FALSE(ResourceService::parseCachedMetadata(reply(kMetaHash.toUtf8().constData(), files), kMetaHash)) << path;
  }
}

TEST_F(MetadataRetrievalTest, TheCacheIsAskedFirstAndFedByASignedInFetch) {
  signIn();
  // The link spells the hash in capitals while the fake service keeps its entries under small
  // letters, so a hit depends on the lookup converting it.
  const MagnetUri magnet = MagnetUri::parse(QStringLiteral("magnet:?xt=urn:btih:") + kMetaHash.toUpper());
  EXPECT_FALSE(awaitTask(resources->lookupMetadataCache(magnet)).has_value());  // 404: a miss
  // A miss is an ordinary answer and must not be logged as an unavailable cache.
  EXPECT_FALSE(sink->contains(QStringLiteral("resource metadata cache unavailable, fallback to peers")));

  service.state().resourceMetadata[kMetaHash.toStdString()] = {
      {"infoHash", kMetaHash.toStdString()},
      {"name", "合集"},
      {"totalSize", 10},
      {"files", {{{"index", 0}, {"path", "a.mkv"}, {"size", 10}}}}};
  const auto hit = awaitTask(resources->lookupMetadataCache(magnet));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->name, QStringLiteral("合集"));
  EXPECT_TRUE(sink->contains(QStringLiteral("resource metadata served from cache")));

  setConfig({{"resource.metadataCache.enabled", false}});
  // Taken after the switch is off and compared below, to show that the request itself is skipped
  // and not just its answer.
  const int asked = service.count("GET", QStringLiteral("/resource-metadata/") + kMetaHash);
  EXPECT_FALSE(awaitTask(resources->lookupMetadataCache(magnet)).has_value());
  EXPECT_EQ(service.count("GET", QStringLiteral("/resource-metadata/") + kMetaHash), asked);

  // The switch only skips the lookup: a signed-in user's engine metadata still feeds the cache.
  engine.metadata = metadataOf(kMetaHash.toUpper(), 30, {QStringLiteral("x/1.mkv"), QStringLiteral("x/2.mkv")});
  awaitTask(resources->fetchMetadataFromEngine(magnet, std::chrono::seconds(40), {}, true));
  // The report may still be under way when the fetch returns, so the test waits for it.
  ASSERT_TRUE(waitUntil([this] { return service.count("POST", QStringLiteral("/resource-metadata")) == 1; }));
  // The engine's hash in capitals is reported in small letters, and 30 bytes over two files give
  // 15 each.
  const nlohmann::json report = service.received(QStringLiteral("/resource-metadata")).front().json();
  EXPECT_EQ(report["infoHash"], kMetaHash.toStdString());
  EXPECT_EQ(report["files"], nlohmann::json::parse(
                                 R"([{"index":0,"path":"x/1.mkv","size":15},{"index":1,"path":"x/2.mkv","size":15}])"));
  // The service counts the request before the client handles the reply, so the log line needs a
  // wait of its own.
  EXPECT_TRUE(waitUntil([this] { return sink->contains(QStringLiteral("resource metadata reported to cache")); }));

  // Without a cache client nothing is asked or fed.
  buildService(engine, false);
  EXPECT_FALSE(awaitTask(resources->lookupMetadataCache(magnet)).has_value());
  EXPECT_FALSE(awaitTask(resources->reportMetadataToCache(engine.metadata)));
}

}  // namespace
}  // namespace ovra::restest
