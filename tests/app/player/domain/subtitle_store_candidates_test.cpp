#include "app/downloads/domain/files/local_file_repository.h"
#include "app/player/domain/subtitle_resource_files.h"
#include "app/resources/resources_test_fixture.h"

#include <QFile>

namespace ovra {
namespace {

using ovra::testing::awaitTask;

// A resource's subtitle, downloaded beside the video, in real resource and local-file rows: detection
// lists it once, as the resource's own file with its bonus; a file of the resource that is not on this
// device, and a file that is no subtitle, add nothing.
class SubtitleStoreCandidates : public restest::ResourcesFixture {};

TEST_F(SubtitleStoreCandidates, ResourceSubtitleFoundBesideTheVideoIsListedOnceAsTheResources) {
  signIn();
  QTemporaryDir folder;
  const QString video = folder.filePath(QStringLiteral("Movie.mkv"));
  const QString english = folder.filePath(QStringLiteral("Movie.en.srt"));
  for (const QString &path : {video, english, folder.filePath(QStringLiteral("Movie.srt"))}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  storeLocal(QStringLiteral("r1"), hashOf(1), 10, 0);
  std::vector<db::ResourceFilesCompanion> rows;
  int index = 0;
  for (const char *path : {"pack/Movie.mkv", "pack/Movie.en.srt", "pack/Movie.ja.srt", "pack/notes.txt"}) {
    rows.push_back(
        ResourceFile::forTorrentFile(QStringLiteral("r1"), index++, QString::fromLatin1(path), 10, std::nullopt)
            .toCompanion(at(1)));
  }
  awaitTask(db->resourcesDao().insertResourceFiles(rows));
  LocalFileRepository localFiles(db, clock);
  for (const auto &[id, path, exists] : std::vector<std::tuple<QString, QString, bool>>{
           {QStringLiteral("r1_1"), english, true},
           {QStringLiteral("r1_2"), folder.filePath(QStringLiteral("Movie.ja.srt")), false}}) {
    ASSERT_TRUE(awaitTask(localFiles.upsert(LocalFile{id, QStringLiteral("u1"), path, 10, exists, at(2)})).isSuccess());
  }

  auto resourceFiles = std::make_shared<RepositorySubtitleResourceFiles>(*repo, localFiles);
  SubtitleService detection(
      {std::make_shared<SubtitleLocalProvider>()},
      [] {
        return RemoteConfig::fromResponse(
            {{"subtitle.autoSelect.enabled", true}, {"subtitle.autoSelect.language", "eng"}});
      },
      resourceFiles);
  const Result<SubtitleCatalog> catalog = awaitTask(
      detection.detect(video, QStringLiteral("Movie.mkv"), QStringLiteral("r1"), QStringLiteral("r1_0"), false));
  ASSERT_TRUE(catalog.isSuccess());
  const QList<SubtitleTrack> &tracks = catalog.value().tracks;
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(tracks[0].path, folder.filePath(QStringLiteral("Movie.srt")));  // the exact name: 100
  EXPECT_EQ(tracks[0].source, SubtitleSourceType::local);
  EXPECT_EQ(tracks[1].path, english);  // 80, +5 from the resource, +10 preferred
  EXPECT_EQ(tracks[1].source, SubtitleSourceType::torrent);
  ASSERT_TRUE(catalog.value().autoSelected.has_value());
  EXPECT_EQ(catalog.value().autoSelected->path, english);  // "eng" selects the "en" track
}

}  // namespace
}  // namespace ovra
