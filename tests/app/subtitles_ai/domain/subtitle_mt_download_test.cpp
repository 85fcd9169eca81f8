/*
 * Downloads a package over HTTPS from a local server into a ".part" file and checks how the
 * download resumes, restarts and fails. Each case scripts the server's answers, runs
 * downloadWithResume() and compares the file, the Range headers sent and the progress reported. A
 * failure surfaces as a ModelDownloadError with a text for the user, while bytes that did arrive
 * stay for the next attempt.
 */
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"
#include "app/subtitles_ai/domain/models/model_package_errors.h"

#include "model_package_fixture.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ovra::testing::awaitTask;
using Answer = ovra::testing::PackageServer::Answer;

// Seven times the index alone would repeat every 256 bytes; the i / 251 term shifts the pattern,
// so data joined at a wrong offset shows up. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1.
QByteArray packageBytes() {
  QByteArray bytes;
  for (int i = 0; i < 300000; ++i) {
    bytes.append(char((i * 7 + i / 251) & 0xff));
  }
  return bytes;
}

struct ResumeCase {
  const char *name;
  qint64 existing;  // bytes of the package already in the ".part"; -1: garbage of 1000 bytes
  QList<Answer> answers;
  QList<std::optional<QByteArray>> expectedRanges;
  // A value of -1 leaves the first report unchecked.
  qint64 firstReported;  // the received count of the first progress report
};

TEST(SubtitleMtDownload, ResumesOrRestartsThePartFile) {
  const QByteArray bytes = packageBytes();
  const std::vector<ResumeCase> cases = {
      {"empty part: no Range", 0, {}, {std::nullopt}, -1},
      {"206 appends", 100000, {Answer::serve}, {QByteArray("bytes=100000-")}, 100000},
      {"200 to a Range request restarts", -1, {Answer::ignoreRange}, {QByteArray("bytes=1000-")}, 0},
      {"206 at the wrong offset restarts without Range",
       -1,
       {Answer::wrongContentRange},
       {QByteArray("bytes=1000-"), std::nullopt},
       0},
  };
  // A new fixture for each case keeps the recorded ranges and the part file of one case out of the
  // next.
  for (const ResumeCase &c : cases) {
    testing::ModelPackageFixture f;
    f.publishBytes(QStringLiteral("p.zip"), bytes);
    const QString part = f.root + QStringLiteral("/download/p.part");
    if (c.existing > 0) {
      testing::ModelPackageFixture::write(part, bytes.left(c.existing));
    } else if (c.existing < 0) {
      testing::ModelPackageFixture::write(part, QByteArray(1000, 'x'));
    } else {
      // The file exists but is empty, which must lead to a plain request and not to "bytes=0-".
      testing::ModelPackageFixture::write(part, {});
    }
    f.server.script(c.answers);
    QList<DownloadProgress> reports;
    auto download = f.makeDownload();
    awaitTask(download->downloadWithResume([&](const DownloadProgress &p) { reports.append(p); }, part,
                                           f.server.urlFor(QStringLiteral("p.zip"))));
    // For the garbage cases this also proves that the 1000 "x" bytes were discarded and not kept
    // in front of the package.
    EXPECT_EQ(testing::ModelPackageFixture::read(part), bytes) << c.name;
    // One entry per request, with nullopt for a request without a Range header; the wrong offset
    // therefore costs a second request.
    EXPECT_EQ(f.server.ranges(), c.expectedRanges) << c.name;
    ASSERT_FALSE(reports.isEmpty()) << c.name;
    if (c.firstReported >= 0) {
      // A resumed download counts the bytes already on disk, so with 100000 present the first
      // report must lie above 100000.
      EXPECT_GT(reports.first().receivedBytes, c.firstReported) << c.name;
    }
    EXPECT_EQ(reports.last().receivedBytes, bytes.size()) << c.name;
    EXPECT_EQ(reports.last().totalBytes, bytes.size()) << c.name;
    EXPECT_DOUBLE_EQ(reports.last().fraction(), 1.0) << c.name;
  }
}

TEST(SubtitleMtDownload, FailuresBecomeUserTexts) {
  const QByteArray bytes = packageBytes();
  struct Case {
    const char *name;
    Answer answer;
    QString message;
    bool partKeepsHalf;
  };
  const std::vector<Case> cases = {
      {"404", Answer::notFound, QStringLiteral("字幕翻译准备失败（HTTP 404）"), false},
      {"500", Answer::serverError, QStringLiteral("字幕翻译准备失败（HTTP 500）"), false},
      {"stall", Answer::stall, QStringLiteral("字幕翻译准备超时，请检查网络后重试"), false},
      {"cut midway", Answer::cutMidway, QStringLiteral("网络连接失败，请检查网络后重试"), true},
      {"doubled length", Answer::doubleContentLength, QStringLiteral("字幕翻译准备失败，请重试"), false},
  };
  for (const Case &c : cases) {
    testing::ModelPackageFixture f;
    f.publishBytes(QStringLiteral("p.zip"), bytes);
    const QString part = f.root + QStringLiteral("/download/p.part");
    f.server.script({c.answer});
    // The short timeout lets the stall case end quickly.
    auto download = f.makeDownload(400ms);
    try {
      awaitTask(download->downloadWithResume({}, part, f.server.urlFor(QStringLiteral("p.zip"))));
      ADD_FAILURE() << c.name;
    } catch (const ModelDownloadError &e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    if (c.partKeepsHalf) {
      // What arrived stays, and the next download asks only for the rest.
      const qint64 kept = QFileInfo(part).size();
      EXPECT_GT(kept, 0);
      EXPECT_LT(kept, bytes.size());
      // The same object is used again, so a failed download must not leave it unusable. If 150000
      // bytes were kept, the header reads "bytes=150000-".
      awaitTask(download->downloadWithResume({}, part, f.server.urlFor(QStringLiteral("p.zip"))));
      EXPECT_EQ(f.server.ranges().last(), "bytes=" + QByteArray::number(kept) + "-");
      EXPECT_EQ(testing::ModelPackageFixture::read(part), bytes);
    }
  }
}

TEST(SubtitleMtDownload, TrustsOnlyTheCertificateItWasGiven) {
  testing::ModelPackageFixture f;
  f.publishBytes(QStringLiteral("p.zip"), "abc");
  // Built without the server's certificate as an extra authority, so the TLS handshake fails
  // before package data can arrive.
  SubtitleMtDownload plain;
  const QString part = f.root + QStringLiteral("/download/p.part");
  EXPECT_THROW(awaitTask(plain.downloadWithResume({}, part, f.server.urlFor(QStringLiteral("p.zip")))),
               ModelDownloadError);
  // QFileInfo gives size 0 for a missing file, so this accepts both no part file and an empty one.
  EXPECT_FALSE(QFileInfo(part).size() > 0);
  EXPECT_EQ(SubtitleMtDownload::errorMessageFor({PackageHttpFailure::Kind::other, std::nullopt}),
            QStringLiteral("字幕翻译准备失败，请重试"));
  // An unknown total of 0 gives 0.0 instead of a division by zero, and 15 of 10 bytes is capped at
  // 1.0 rather than 1.5.
  EXPECT_DOUBLE_EQ((DownloadProgress{5, 0}).fraction(), 0.0);
  EXPECT_DOUBLE_EQ((DownloadProgress{15, 10}).fraction(), 1.0);
}

}  // namespace
}  // namespace ovra
