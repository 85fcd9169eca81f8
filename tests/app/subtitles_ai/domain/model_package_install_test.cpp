/*
 * Installs recognition packages from a local server and unpacks a translation package from disk,
 * then compares the files left in the installation folder with what should be there. A recognition
 * test publishes a package, builds a spec from its address and digest, and awaits the
 * installation. The server's request count shows whether a result came from a download, a retry or
 * files already in place. Failures are expected as ModelPrepareError with the exact message for
 * the user. The remaining tests cover deleting inside the root and reading a translation package's
 * configuration.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/models/model_package_errors.h"
#include "app/subtitles_ai/domain/models/model_package_files.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_store.h"

#include "model_package_fixture.h"
#include "support/fake_service/await_task.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::ArchiveEntry;
using ovra::testing::awaitTask;
using ovra::testing::PackageFormat;
using Answer = ovra::testing::PackageServer::Answer;

// Ten entries of which five files remain. The folder, the hidden file, the README and the symbolic
// link are not installed. The others lose their folders, so the path that climbs out with ".."
// ends up as plain escape.json inside the model folder.
QList<ArchiveEntry> recognitionEntries() {
  return {
      {QStringLiteral("pkg/"), {}, ArchiveEntry::Type::folder},
      {QStringLiteral("pkg/a/encoder.onnx"), "first"},
      {QStringLiteral("pkg/b/encoder.onnx"), "second"},  // same base name: the later entry wins
      {QStringLiteral("pkg/small-encoder.int8.onnx"), "int8"},
      {QStringLiteral("pkg/decoder.onnx"), "dec"},
      {QStringLiteral("pkg/tokens.txt"), "tok"},
      {QStringLiteral("pkg/.hidden.onnx"), "no"},
      {QStringLiteral("pkg/README.md"), "no"},
      {QStringLiteral("../../escape.json"), "kept, flattened"},
      {QStringLiteral("pkg/link.onnx"), {}, ArchiveEntry::Type::symlink, QStringLiteral("/etc/passwd")},
  };
}

struct AsrFixture : testing::ModelPackageFixture {
  // Declared before repository, which takes it in its initialiser. Both build on the base class,
  // whose server and root exist by then.
  std::shared_ptr<SubtitleMtDownload> download = makeDownload();
  SubtitleAsrRepository repository{SubtitleAsrStore(root), download};

  // The digest comes from the caller, so a test can pair a real package with a wrong one.
  AsrModelSpec spec(const QString &sha, const QString &name = QStringLiteral("small.zip")) {
    return AsrModelSpec{QStringLiteral("small"), QStringLiteral("v2"), server.urlFor(name), 0, sha};
  }
  QStringList filesUnder(const QString &folder) const {
    QStringList out;
    // The System and Hidden filters also list broken links and dot files, which would otherwise be
    // left behind unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      out << QDir(root).relativeFilePath(it.next());
    }
    // The iterator promises no order, and the lists are compared as a whole.
    out.sort();
    return out;
  }
};

TEST(SubtitleAsrRepository, InstallsZipAndBzip2PackagesFlattened) {
  // Both formats are served as small.zip, so the name cannot tell the installer which one it has.
  for (PackageFormat format : {PackageFormat::zip, PackageFormat::tarBzip2}) {
    AsrFixture f;
    const QString sha = f.publish(QStringLiteral("small.zip"), format, recognitionEntries());
    // An older version is replaced by the installation.
    testing::ModelPackageFixture::write(f.root + QStringLiteral("/asr/small/v1/encoder.onnx"), "old");
    QList<double> progress;
    // The digest is passed in capitals with a trailing space, which must not count as a
    // difference.
    const AsrModelFiles files = awaitTask(f.repository.install(
        f.spec(sha.toUpper() + QStringLiteral(" ")), [] { return false; }, [&](double x) { progress.append(x); }));
    const QString dir = f.root + QStringLiteral("/asr/small/v2/");
    // The int8 file is chosen although a plain encoder.onnx is installed beside it.
    EXPECT_EQ(files.encoderPath, dir + QStringLiteral("small-encoder.int8.onnx"));
    EXPECT_EQ(files.decoderPath, dir + QStringLiteral("decoder.onnx"));
    EXPECT_EQ(files.tokensPath, dir + QStringLiteral("tokens.txt"));
    EXPECT_EQ(testing::ModelPackageFixture::read(dir + QStringLiteral("encoder.onnx")), "second");
    // Lists the whole root, so this also shows that version v1 is gone and that no download or
    // temporary file remains.
    EXPECT_EQ(f.filesUnder(f.root),
              QStringList({"asr/small/v2/decoder.onnx", "asr/small/v2/encoder.onnx", "asr/small/v2/escape.json",
                           "asr/small/v2/small-encoder.int8.onnx", "asr/small/v2/tokens.txt"}));
    ASSERT_FALSE(progress.isEmpty());
    // Equal neighbours pass: progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(awaitTask(f.repository.isInstalled(f.spec(sha))));
    // Installed stays installed without a package address; the check needs a usable spec.
    AsrModelSpec withoutUrl = f.spec(sha);
    withoutUrl.url.clear();
    EXPECT_EQ(awaitTask(f.repository.install(withoutUrl, [] { return false; })), files);
    EXPECT_FALSE(awaitTask(f.repository.isInstalled(withoutUrl)));
    // Still one request after the second install call, so that one was answered from the files on
    // disk.
    EXPECT_EQ(f.server.requestCount(), 1);
  }
}

// A wrong digest is given up after three downloads, while failed transfers get a fourth attempt.
// An empty message marks a row that must succeed.
TEST(SubtitleAsrRepository, RetriesByTheKindOfFailure) {
  struct Case {
    const char *name;
    QList<Answer> answers;
    bool wrongDigest;
    QString message;
    int requests;
  };
  // The scripted answers are used up first and the server then delivers the package, which is why
  // three failures lead to success on the fourth request. The 404 row expects the wording with 翻译,
  // put in by the replace, and the digest row the one with 生成.
  const std::vector<Case> cases = {
      {"digest differs three times", {}, true, QStringLiteral("字幕生成准备失败，请重试"), 3},
      {"404 four times",
       {Answer::notFound, Answer::notFound, Answer::notFound, Answer::notFound},
       false,
       QStringLiteral("字幕生成准备失败（HTTP 404）").replace(QStringLiteral("生成"), QStringLiteral("翻译")),
       4},
      {"three failures then success", {Answer::serverError, Answer::cutMidway, Answer::notFound}, false, {}, 4},
  };
  for (const Case &c : cases) {
    AsrFixture f;
    const QString sha = f.publish(QStringLiteral("small.zip"), PackageFormat::zip, recognitionEntries());
    f.server.script(c.answers);
    // The wrong digest has the usual 64 digits, so the spec is accepted and the mismatch comes out
    // after the download.
    const AsrModelSpec spec = f.spec(c.wrongDigest ? QString(64, QLatin1Char('0')) : sha);
    try {
      // The longer wait leaves time for several attempts.
      awaitTask(f.repository.install(spec, [] { return false; }), 30000);
      // Reached when nothing was thrown, which is right just for a row without a message.
      EXPECT_TRUE(c.message.isEmpty()) << c.name;
    } catch (const ModelPrepareError &e) {
      EXPECT_EQ(e.message(), c.message) << c.name;
    }
    EXPECT_EQ(f.server.requestCount(), c.requests) << c.name;
  }
}

TEST(SubtitleAsrRepository, UnusablePackagesLeaveNothingBehind) {
  struct Case {
    const char *name;
    QList<ArchiveEntry> entries;
  };
  // 1030 entries of one byte: the package is refused for their number, not for its size.
  QList<ArchiveEntry> tooMany;
  for (int i = 0; i < 1030; ++i) {
    tooMany.append({QStringLiteral("f%1.txt").arg(i), "x"});
  }
  const std::vector<Case> cases = {
      {"no tokens file", {{QStringLiteral("encoder.onnx"), "e"}, {QStringLiteral("decoder.onnx"), "d"}}},
      {"more entries than allowed", tooMany},
  };
  for (const Case &c : cases) {
    AsrFixture f;
    const QString sha = f.publish(QStringLiteral("small.zip"), PackageFormat::zip, c.entries);
    try {
      awaitTask(f.repository.install(f.spec(sha), [] { return false; }));
      // Without this, an installation that wrongly succeeds would go unnoticed, since the checks
      // sit in the catch block.
      ADD_FAILURE() << c.name;
    } catch (const ModelPrepareError &e) {
      EXPECT_EQ(e.message(), QStringLiteral("字幕生成准备失败，请重试")) << c.name;
    }
    EXPECT_TRUE(f.filesUnder(f.root).isEmpty()) << c.name << f.filesUnder(f.root).join(QLatin1Char(',')).toStdString();
  }
  // A package file that is no archive at all, and a spec that is not usable.
  AsrFixture f;
  const QString sha = f.publishBytes(QStringLiteral("small.zip"), "not an archive");
  // The digest is that of these very bytes, so the download passes its check and the failure comes
  // from unpacking.
  EXPECT_THROW(awaitTask(f.repository.install(f.spec(sha), [] { return false; })), ModelPrepareError);
  AsrModelSpec plainHttp = f.spec(sha);
  // An address without TLS makes the spec unusable. The message differs from that of a failed
  // installation: it says the feature is unavailable.
  plainHttp.url.replace(QStringLiteral("https:"), QStringLiteral("http:"));
  try {
    awaitTask(f.repository.install(plainHttp, [] { return false; }));
    ADD_FAILURE();
  } catch (const ModelPrepareError &e) {
    EXPECT_EQ(e.message(), QStringLiteral("字幕生成暂时不可用，请稍后再试"));
  }
  EXPECT_THROW(awaitTask(f.repository.install(f.spec(sha), [] { return true; })), ModelPrepareError);
}

TEST(SubtitleAsrRepository, ASecondInstallationJoinsTheRunningOne) {
  AsrFixture f;
  const QString sha = f.publish(QStringLiteral("small.zip"), PackageFormat::zip, recognitionEntries());
  // Both calls are made before either result is awaited. Equal files and a single request show
  // that the second did not download again.
  auto first = f.repository.install(f.spec(sha), [] { return false; });
  auto second = f.repository.install(f.spec(sha), [] { return false; });
  const AsrModelFiles a = awaitTask(std::move(first));
  const AsrModelFiles b = awaitTask(std::move(second));
  EXPECT_EQ(a, b);
  EXPECT_EQ(f.server.requestCount(), 1);
}

TEST(ModelPackageFiles, DeletesStayInsideAndNeverFollowLinks) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("subtitle_mt"));
  const QString outside = dir.filePath(QStringLiteral("outside"));
  testing::ModelPackageFixture::write(outside + QStringLiteral("/keep.txt"), "keep");
  testing::ModelPackageFixture::write(root + QStringLiteral("/asr/small/v1/a.onnx"), "a");
  // One link sits inside a folder that will be deleted, the other is deleted itself; both point at
  // a folder outside the root.
  QFile::link(outside, root + QStringLiteral("/asr/small/v1/link"));
  QFile::link(outside, root + QStringLiteral("/asr/linked"));
  EXPECT_FALSE(removeInside(root, outside));
  // Starts with the root as text but leaves it through "..", so comparing prefixes would not be
  // enough.
  EXPECT_FALSE(removeInside(root, root + QStringLiteral("/../outside")));
  // The path lies below the root by name, but its last step goes through a link to the outside.
  EXPECT_FALSE(removeInside(root, root + QStringLiteral("/asr/linked/keep.txt")));
  EXPECT_TRUE(removeInside(root, root + QStringLiteral("/asr/small/v1")));
  // Removing a link is allowed, as it takes away the link and not the folder behind it.
  EXPECT_TRUE(removeInside(root, root + QStringLiteral("/asr/linked")));
  // Would be empty if one of the two removals had followed its link.
  EXPECT_EQ(testing::ModelPackageFixture::read(outside + QStringLiteral("/keep.txt")), "keep");
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/asr/small/v1")));
  EXPECT_EQ(sha256OfFile(outside + QStringLiteral("/keep.txt")),
            testing::ModelPackageFixture::sha256Of(outside + QStringLiteral("/keep.txt")));
}

TEST(SubtitleMtStore, ReadsAnInstalledTranslationPackage) {
  testing::ModelPackageFixture f;
  SubtitleMtStore store(f.root);
  const nlohmann::json meta = {{"format", 1},           {"vocabSize", 10},      {"decoderStartTokenId", 1},
                               {"eosTokenId", 2},       {"padTokenId", 0},      {"numHeads", 1},
                               {"numLayers", 1},        {"headDim", 4},         {"hiddenSize", 4},
                               {"maxSourceLength", 64}, {"maxTargetLength", 64}};
  // The configuration has to stay first, because mid(1) below leaves it out to make an incomplete
  // package.
  const QList<ArchiveEntry> complete = {{QStringLiteral("m/mt_config.json"), QByteArray::fromStdString(meta.dump())},
                                        {QStringLiteral("m/tokenizer.json"), "{}"},
                                        {QStringLiteral("m/encoder.onnx"), "e"},
                                        {QStringLiteral("m/decoder.onnx"), "d"},
                                        {QStringLiteral("m/vocab.spm"), "any other file"}};
  const QString zip = f.dir.filePath(QStringLiteral("en.zip"));
  testing::writePackage(zip, PackageFormat::zip, complete);
  const auto files = awaitTask(store.extract(QStringLiteral("en"), QStringLiteral("1"), zip, {}));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->meta.maxSourceLength, 64);
  // Files beyond the required ones are kept as well.
  EXPECT_TRUE(QFileInfo::exists(store.modelDirectory(QStringLiteral("en"), QStringLiteral("1")) +
                                QStringLiteral("/vocab.spm")));
  EXPECT_TRUE(awaitTask(store.readConfig(QStringLiteral("en"), QStringLiteral("1"))));

  testing::writePackage(zip, PackageFormat::zip, complete.mid(1));
  EXPECT_FALSE(awaitTask(store.extract(QStringLiteral("en"), QStringLiteral("2"), zip, {})));
  // A failed extraction must not leave a folder that could later pass for an installed version.
  EXPECT_FALSE(QFileInfo::exists(store.modelDirectory(QStringLiteral("en"), QStringLiteral("2"))));
  // The language and version name folders, so ".." would point out of place; the answer is an
  // empty result, not an exception.
  EXPECT_FALSE(awaitTask(store.readConfig(QStringLiteral(".."), QStringLiteral("1"))));
}

}  // namespace
}  // namespace ovra
