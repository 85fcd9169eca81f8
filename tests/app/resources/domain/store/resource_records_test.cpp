// Resource records: the service's JSON, the row form and the value sets.
#include "app/resources/resources_test_fixture.h"

namespace ovra::restest {
namespace {

// Follows resource records through their three forms: the service's JSON, the database row and the
// text used for printing. The first test reads a JSON object of mixed spellings and writes it out
// again. The fixture test stores a resource and a file, reads them back, then changes the rows
// with raw SQL to show how unknown names are read. The parameterized test derives a file's name,
// extension and media type from its path and optional MIME type.
TEST(ResourceRecords, ServiceJsonPrefersCamelCaseAndReadsLeniently) {
  const Resource r = Resource::fromJson(nlohmann::json{{"id", "r1"},
                                                       {"user_id", "u9"},
                                                       {"infoHash", "abc"},
                                                       {"totalSize", "2048"},
                                                       {"total_size", 1},
                                                       {"file_count", 3},
                                                       {"status", "archived"},
                                                       {"vaultFlag", "yes"},
                                                       {"updatedAt", "2026-03-07T08:00:00Z"},
                                                       {"deleted_at", 1700000000000LL}});
  EXPECT_EQ(r.userId, QStringLiteral("u9"));
  EXPECT_EQ(r.totalSize, 2048);  // "totalSize" wins over "total_size", and a numeric text counts
  EXPECT_EQ(r.fileCount, 3);
  EXPECT_EQ(r.status, ResourceStatus::ready);  // an unknown name
  // A text such as "yes" is enough to set the flag; no JSON boolean is required.
  EXPECT_TRUE(r.vaultFlag);
  EXPECT_FALSE(r.magnet.has_value());
  EXPECT_EQ(r.updatedAt, QDateTime(QDate(2026, 3, 7), QTime(8, 0), Qt::UTC));
  // Times are accepted as ISO text or, as here, as a number of milliseconds since the epoch.
  EXPECT_EQ(r.deletedAt, QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC));
  // The status is ready, so the deletion time alone makes the resource removed.
  EXPECT_TRUE(r.isRemoved());
  // The snake_case spelling is used once the camelCase key is absent.
  EXPECT_EQ(Resource::fromJson(nlohmann::json{{"total_size", 7}}).totalSize, 7);

  const nlohmann::ordered_json out = r.toJson();
  // Times are written in UTC with three digits of milliseconds, even though the input had none.
  EXPECT_EQ(out["updatedAt"], "2026-03-07T08:00:00.000Z");
  EXPECT_TRUE(out["magnet"].is_null());
  // The unknown "archived" is not kept: it was read as ready and is written as ready.
  EXPECT_EQ(out["status"], "ready");
  // The JSON had no name, which leaves the gap between the two commas.
  EXPECT_EQ(r.toString(), QStringLiteral("Resource(r1, , files: 3, size: 2048)"));
}

class ResourceRowTest : public ResourcesFixture {};

TEST_F(ResourceRowTest, RowsRoundTripAndUnknownNamesReadAsFallbacks) {
  Resource r;
  r.id = QStringLiteral("r1");
  r.userId = QStringLiteral("u1");
  r.infoHash = hashOf(1);
  r.magnet = QStringLiteral("magnet:?xt=urn:btih:") + hashOf(1);
  r.name = QStringLiteral("合集 2026");
  r.totalSize = 5'000'000'000LL;
  r.fileCount = 2;
  r.status = ResourceStatus::failed;
  r.vaultFlag = true;
  r.createdAt = QDateTime(QDate(2026, 3, 7), QTime(16, 0), Qt::LocalTime);  // stored as the same instant in UTC
  r.updatedAt = at(2000);
  r.deletedAt = at(3000);
  awaitTask(db->resourcesDao().insertResource(r.toCompanion()));
  const Resource back = Resource::fromRow(*awaitTask(db->resourcesDao().findById(QStringLiteral("r1"))));
  EXPECT_EQ(back, r);
  // Needs its own check, because QDateTime's equality compares instants and would also accept a
  // local time.
  EXPECT_EQ(back.createdAt.timeSpec(), Qt::UTC);

  // The file's id is made of the resource id and the index, "r1" and 4 giving "r1_4", which is the
  // key used to find the row below.
  ResourceFile f =
      ResourceFile::forTorrentFile(QStringLiteral("r1"), 4, QStringLiteral("季\\第一集.MKV"), 9, std::nullopt);
  f.subtitleLanguage = QStringLiteral("zh");
  awaitTask(db->resourcesDao().insertResourceFiles({f.toCompanion(at(50))}));
  EXPECT_EQ(ResourceFile::fromRow(*awaitTask(db->resourcesDao().findFile(QStringLiteral("r1_4")))), f);
  EXPECT_EQ(f.toString(), QStringLiteral("ResourceFile(r1_4, 季\\第一集.MKV, notDownloaded)"));

  // Raw SQL is used because the enums have no value for these names. Reading such a row must give
  // a fallback instead of failing.
  exec(QStringLiteral("UPDATE resources SET status = 'archived'"));
  exec(QStringLiteral("UPDATE resource_files SET media_type = 'hologram', download_status = 'not_downloaded'"));
  EXPECT_EQ(Resource::fromRow(*awaitTask(db->resourcesDao().findById(QStringLiteral("r1")))).status,
            ResourceStatus::ready);
  const ResourceFile odd = ResourceFile::fromRow(*awaitTask(db->resourcesDao().findFile(QStringLiteral("r1_4"))));
  EXPECT_EQ(odd.mediaType, ResourceMediaType::other);
  EXPECT_EQ(odd.downloadStatus, FileDownloadStatus::notDownloaded);
  EXPECT_EQ(toString(ResourceStatus::ready), QStringLiteral("ResourceStatus.ready"));

  // The same file is listed twice and only the second copy is set to completed, hence one download
  // out of two files.
  ResourceDetail detail{back, {f, f}};
  detail.files[1].downloadStatus = FileDownloadStatus::completed;
  EXPECT_EQ(detail.toString(), QStringLiteral("ResourceDetail(r1, files: 2, downloaded: 1)"));
}

// A path with an optional MIME type, and the name, extension and media type that forTorrentFile
// must derive from them.
struct FileKindCase {
  const char *path;
  const char *mime;  // nullptr: none
  const char *name;
  const char *extension;
  ResourceMediaType type;
};

class FileKindTest : public ::testing::TestWithParam<FileKindCase> {};

TEST_P(FileKindTest, NameExtensionAndKindFollowThePath) {
  const FileKindCase &c = GetParam();
  // A null pointer becomes an empty optional, so "no type given" stays distinct from an empty
  // type.
  const std::optional<QString> mime = c.mime ? std::optional<QString>(QString::fromUtf8(c.mime)) : std::nullopt;
  const ResourceFile f = ResourceFile::forTorrentFile(QStringLiteral("r"), 0, QString::fromUtf8(c.path), 1, mime);
  EXPECT_EQ(f.name, QString::fromUtf8(c.name));
  EXPECT_EQ(f.fileExtension, QString::fromUtf8(c.extension));
  EXPECT_EQ(f.mediaType, c.type);
}

// Both kinds of slash separate folders, and the extension is what follows the last dot, in its
// original letter case: "archive.tar.gz" gives "gz". A telling extension beats the MIME type, so
// "cover.jpg" stays an image despite "audio/mpeg". The MIME type decides for "clip.bin" and for
// "notes", which has no extension, and its letter case does not matter. A path that ends in a
// slash leaves name and extension empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileKindTest,
    ::testing::Values(FileKindCase{"a/b/Movie.MKV", nullptr, "Movie.MKV", "MKV", ResourceMediaType::video},
                      FileKindCase{"pack/archive.tar.gz", nullptr, "archive.tar.gz", "gz", ResourceMediaType::archive},
                      FileKindCase{"README", nullptr, "README", "", ResourceMediaType::other},
                      FileKindCase{"win\\sub\\ep1.ASS", nullptr, "ep1.ASS", "ASS", ResourceMediaType::subtitle},
                      FileKindCase{"clip.bin", "Video/MP2T", "clip.bin", "bin", ResourceMediaType::video},
                      FileKindCase{"notes", "text/plain", "notes", "", ResourceMediaType::document},
                      FileKindCase{"cover.jpg", "audio/mpeg", "cover.jpg", "jpg", ResourceMediaType::image},
                      FileKindCase{"dir/", nullptr, "", "", ResourceMediaType::other}));

}  // namespace
}  // namespace ovra::restest
