// The readiness check of a file on disk: each message for the states a downloading file passes through.
#include "app/player/domain/readiness/mp4_box_walk.h"
#include "app/player/domain/readiness/playback_readiness_waiter.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "readiness_test_support.h"
#include "support/fake_service/await_task.h"
#include "support/media/test_media.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::testing {
namespace {

// These texts are compared whole, so a change of wording in the readiness code fails here. The "1
// MiB" follows from the probe window of the bundled configuration.
const QString kHeadMissing = QStringLiteral("正在下载视频头部，数据就绪后自动开始播放…");
const QString kIndexWindow = QStringLiteral("正在优先下载视频索引（窗口 1 MiB），就绪后自动开始播放…");
const QString kIndexDownloading = QStringLiteral("视频索引正在下载，就绪后自动开始播放…");
const QString kIndexIncomplete = QStringLiteral("视频索引数据不完整，正在继续下载…");
const QString kCorrupt = QStringLiteral("视频文件头损坏，无法解析播放索引。");

struct Mp4ProbeTest : ::testing::Test {
  QTemporaryDir dir;
  // Runs on the system clock and timers, so a waiter started here pauses in real time.
  StreamingReadiness readiness{[] { return RemoteConfig::bundled(); }, Clock::system(), TimerSource::system()};

  QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
  // The name is cut from the path, so both carry the same extension.
  PlaybackReadinessResult probe(const QString &file) {
    return awaitTask(readiness.probe(QFileInfo(file).fileName(), file));
  }
};

// Follows a file through its early states: absent, created but empty, and preallocated with zeros
// where the head should be. All three mean waiting, not failure, because data may still come.
TEST_F(Mp4ProbeTest, FilesBeforeTheirDataArrives) {
  EXPECT_EQ(probe(path("absent.mp4")), PlaybackReadinessResult::waiting("等待下载引擎创建本地文件…"));
  writeFile(path("empty.mp4"), {});
  EXPECT_EQ(probe(path("empty.mp4")), PlaybackReadinessResult::waiting("等待下载数据写入本机…"));
  writeFile(path("zeros.mp4"), QByteArray(4096, '\0'));
  EXPECT_EQ(probe(path("zeros.mp4")), PlaybackReadinessResult::waiting(kHeadMissing));
  // An empty path fails outright, since waiting could not make it usable.
  EXPECT_EQ(awaitTask(readiness.probe("x.mp4", QString())), PlaybackReadinessResult::failed("本地文件路径不可用。"));
  // Formats without an index at a known place are ready once their head is there.
  writeFile(path("a.mkv"), QByteArray("\x1a\x45\xdf\xa3") + QByteArray(100, '\0'));
  writeFile(path("a.mp3"), QByteArray("ID3") + QByteArray(100, '\0'));
  EXPECT_EQ(probe(path("a.mkv")), PlaybackReadinessResult::ready());
  EXPECT_EQ(probe(path("a.mp3")), PlaybackReadinessResult::ready());
}

// Each row is a file for the box walk, which reads a header, jumps ahead by its size and repeats
// until it meets moov. In the first row ftyp covers bytes 0 to 15, mdat starts at 16 and is 3008
// bytes long, so moov is found at 3024.
TEST_F(Mp4ProbeTest, BoxWalkCases) {
  // 16 is the full box: 8 bytes of header and 8 of content. Sizes in the headers below count the
  // header as well.
  const QByteArray ftyp = boxHeader("ftyp", 16) + QByteArray("isom\0\0\0\0", 8);
  const QByteArray moovBody(200, 'm');
  const QByteArray moov = boxHeader("moov", 8 + 200) + moovBody;
  // 400 + 4096 + 504 gives the 5000 bytes the header announces, so the index is complete in length
  // and only the zero run marks it as still downloading.
  QByteArray zeroRun4096 =
      boxHeader("moov", 8 + 5000) + QByteArray(400, 'm') + QByteArray(4096, '\0') + QByteArray(504, 'm');
  // One zero fewer and one filler byte more keep the length at 5000, which leaves the run of 4095
  // as the only difference: just below the limit.
  QByteArray zeroRun4095 =
      boxHeader("moov", 8 + 5000) + QByteArray(400, 'm') + QByteArray(4095, '\0') + QByteArray(505, 'm');
  struct Case {
    const char *name;
    QByteArray bytes;
    PlaybackReadinessResult expected;
  };
  // Sizes smaller than their own header (4 below 8, 12 below 16) are corrupt, as the walk could
  // not move past them. Everything merely absent is a wait: a moov announcing 5008 bytes with 108
  // present, zeros where the next header belongs, or a size field of 1 whose 64-bit part is cut
  // off. Size 0 means the box reaches to the end of the file, so the moov behind it is not looked
  // for.
  const std::vector<Case> cases{
      {"moov after a large mdat", ftyp + boxHeader("mdat", 8 + 3000) + QByteArray(3000, 'd') + moov,
       PlaybackReadinessResult::ready()},
      {"mdat with a 64-bit size", ftyp + largeBoxHeader("mdat", 16 + 3000) + QByteArray(3000, 'd') + moov,
       PlaybackReadinessResult::ready()},
      {"moov not yet written", ftyp + boxHeader("mdat", 8 + 100) + QByteArray(100, 'd') + QByteArray(300, '\0'),
       PlaybackReadinessResult::waiting(kIndexWindow)},
      {"moov running past the present data", ftyp + boxHeader("moov", 8 + 5000) + QByteArray(100, 'm'),
       PlaybackReadinessResult::waiting(kIndexIncomplete)},
      {"moov holding 4096 zeros in a row", ftyp + zeroRun4096, PlaybackReadinessResult::waiting(kIndexDownloading)},
      {"moov whose longest zero run is 4095", ftyp + zeroRun4095, PlaybackReadinessResult::ready()},
      {"first box of size 4", boxHeader("ftyp", 4) + QByteArray(100, 'x'), PlaybackReadinessResult::failed(kCorrupt)},
      {"64-bit size below its header", ftyp + largeBoxHeader("mdat", 12) + QByteArray(100, 'x'),
       PlaybackReadinessResult::failed(kCorrupt)},
      {"box of size 0 before moov", ftyp + boxHeader("mdat", 0) + QByteArray(100, 'd') + moov,
       PlaybackReadinessResult::waiting(kIndexWindow)},
      // A size near 2^64 must end the walk, not wrap the offset around to the start of the file.
      {"64-bit size near 2^64", ftyp + largeBoxHeader("mdat", 0xFFFFFFFFFFFFFFF0ull) + QByteArray(100, 'd'),
       PlaybackReadinessResult::waiting(kIndexWindow)},
      {"header cut short", ftyp + QByteArray("\0\0\0\1mdat", 8), PlaybackReadinessResult::waiting(kIndexWindow)},
  };
  for (const Case &c : cases) {
    const QString file = path("case.mp4");
    // Rewrites the same file each round; it is truncated first, so no bytes of a longer earlier
    // case remain.
    writeFile(file, c.bytes);
    EXPECT_EQ(probe(file), c.expected) << c.name << ": " << probe(file).toString().toStdString();
  }
}

// Fills in a real clip step by step and checks the message at each stage, while a waiter started
// on the zero-filled file runs until the index is there.
TEST_F(Mp4ProbeTest, FileWrittenWhileTheWaiterRuns) {
  // A preallocated copy of a clip whose index sits after the media data, filled in as an engine would.
  QFile source(testMedia().mp4MoovLast);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray clip = source.readAll();
  const QString file = path("growing.mp4");
  writeFile(file, QByteArray(clip.size(), '\0'));
  // The index is located in the finished clip, so the offsets below follow the media file instead
  // of being fixed numbers.
  const MoovSearchResult moov = [&] {
    QFile whole(testMedia().mp4MoovLast);
    whole.open(QIODevice::ReadOnly);
    return findMoov(whole, quint64(clip.size()));
  }();
  ASSERT_EQ(moov.kind, MoovSearchResult::Kind::found);
  // The index must be the last box, because the steps below treat everything from its offset to
  // the end as index.
  ASSERT_EQ(moov.offset + moov.size, quint64(clip.size()));

  auto waiter = readiness.startWaiter("growing.mp4", file);
  EXPECT_EQ(probe(file).message, kHeadMissing);
  // All media data is now present; the walk passes it and lands on zeros where the index header
  // belongs.
  writeAt(file, 0, clip.left(qsizetype(moov.offset)));
  EXPECT_EQ(probe(file).message, kIndexWindow);
  // The clip's index is smaller than the 4096-byte zero run, so its header alone is not "downloading"
  // here (the table above covers that state); the index past the present length is.
  writeAt(file, qsizetype(moov.offset), clip.mid(qsizetype(moov.offset), 8));
  // Needs a file of its own: the growing one already has its full length, so its index cannot run
  // past the end. This copy stops after 8 header bytes and 8 bytes of content.
  const QString truncated = path("truncated.mp4");
  writeFile(truncated, clip.left(qsizetype(moov.offset) + 16));
  EXPECT_EQ(probe(truncated).message, kIndexIncomplete);
  EXPECT_FALSE(waiter->completedResult().has_value());
  writeAt(file, qsizetype(moov.offset), clip.mid(qsizetype(moov.offset)));
  const PlaybackReadinessResult result = awaitTask(waiter->result(), 5000);
  EXPECT_EQ(result, PlaybackReadinessResult::ready());
}

TEST(ProbeWindowTextTest, KibAndMib) {
  // Values below 1 MiB are given in KiB and rounded down, so 1048575 is "1023 KiB" rather than "1
  // MiB". A fraction appears only when there is one: 1572864 / 1048576 = 1.5.
  EXPECT_EQ(formatProbeWindow(65536), "64 KiB");
  EXPECT_EQ(formatProbeWindow(1048575), "1023 KiB");
  EXPECT_EQ(formatProbeWindow(1048576), "1 MiB");
  EXPECT_EQ(formatProbeWindow(1572864), "1.5 MiB");
  EXPECT_EQ(formatProbeWindow(33554432), "32 MiB");
  // The extension is compared without regard to case.
  for (const char *name : {"a.mp4", "A.M4V", "b.mov"}) EXPECT_TRUE(isMp4Family(name)) << name;
  // A bare "mp4" has no extension, and a trailing dot leaves an empty one.
  for (const char *name : {"mp4", "a.mp4.", "a.mkv", ""}) EXPECT_FALSE(isMp4Family(name)) << name;
}

}  // namespace
}  // namespace ovra::testing
