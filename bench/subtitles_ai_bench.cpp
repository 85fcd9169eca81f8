/*
 * Measures two costs of the on-device subtitle models: turning subtitle lines into token ids, and
 * installing a 256 MiB package. The tokenizer works on a vocabulary and lines generated from fixed
 * seeds, so runs see the same input. The install fetches a generated archive from a server in this
 * process, hashes the file and unpacks it, with a separate rate for each step and the growth of
 * peak memory. The main function creates the Qt application before the benchmarks run.
 */
#include "app/subtitles_ai/domain/models/model_package_files.h"
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"
#include "app/subtitles_ai/domain/mt/unigram_tokenizer.h"
#include "support/fake_service/await_task.h"
#include "support/package_server/package_archive.h"
#include "support/package_server/package_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace ovra;

// The value is a high-water mark that does not fall when memory is freed, so two readings show
// only how far the peak rose between them. A reading of 524,288 gives 512 MiB.
double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A 32,000-piece vocabulary of Latin word pieces, with and without the word-start mark.
UnigramTokenizer bigTokenizer() {
  // A piece's id is its position in this array, so "<unk>" has to stay second to match the unk_id
  // of 1 passed below.
  nlohmann::json vocab =
      nlohmann::json::array({nlohmann::json::array({"<pad>", 0.0}), nlohmann::json::array({"<unk>", 0.0}),
                             nlohmann::json::array({"</s>", 0.0})});
  QRandomGenerator rng(7);
  const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  // The three special entries count towards the size, which leaves 31,997 random pieces. Repeats
  // are possible, as short pieces have few forms.
  while (vocab.size() < 32000) {
    std::string piece = rng.bounded(2) == 0 ? "▁" : "";
    const int length = 1 + int(rng.bounded(8));
    for (int i = 0; i < length; ++i) {
      piece += letters[rng.bounded(26)];
    }
    // Scores lie between -11 and -1; a draw of 0.25 gives -3.5.
    vocab.push_back(nlohmann::json::array({piece, -1.0 - rng.generateDouble() * 10.0}));
  }
  return UnigramTokenizer::fromJson({{"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", vocab}}}});
}

QStringList subtitleLines(int count) {
  QRandomGenerator rng(11);
  // The generated pieces hold only lowercase letters and the mark, so "I" and "Seriously?" contain
  // characters that none of them covers.
  const QStringList words = {QStringLiteral("where"), QStringLiteral("are"),     QStringLiteral("you"),
                             QStringLiteral("going"), QStringLiteral("tonight"), QStringLiteral("I"),
                             QStringLiteral("think"), QStringLiteral("we"),      QStringLiteral("should"),
                             QStringLiteral("leave"), QStringLiteral("before"),  QStringLiteral("the"),
                             QStringLiteral("storm"), QStringLiteral("arrives"), QStringLiteral("Seriously?")};
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    QStringList line;
    // Each line has 4 to 11 words.
    const int n = 4 + int(rng.bounded(8));
    for (int w = 0; w < n; ++w) {
      line << words[int(rng.bounded(words.size()))];
    }
    lines << line.join(QLatin1Char(' '));
  }
  return lines;
}

void BM_EncodeText(benchmark::State &state) {
  const UnigramTokenizer tokenizer = bigTokenizer();
  const QStringList lines = subtitleLines(10000);
  tokenizer.encodeText(lines.first());  // the first-unit index is built once per tokenizer
  for (auto _ : state) {
    size_t ids = 0;
    for (const QString &line : lines) {
      ids += size_t(tokenizer.encodeText(line).size());
    }
    benchmark::DoNotOptimize(ids);
  }
  // Each iteration encodes all 10,000 lines, so 3 iterations count as 30,000 items.
  state.SetItemsProcessed(state.iterations() * lines.size());
  state.SetLabel("items/s = lines/s");
}
BENCHMARK(BM_EncodeText)->Unit(benchmark::kMillisecond);

void BM_InstallPackage256MiB(benchmark::State &state) {
  constexpr qint64 kSize = qint64(256) << 20;
  QTemporaryDir dir;
  const QString served = dir.filePath(QStringLiteral("served.zip"));
  // The entries are stored uncompressed and their sizes add up to exactly kSize; the archive is
  // slightly larger because of its headers.
  testing::writePackage(
      served, testing::PackageFormat::zipStored,
      {{QStringLiteral("model/encoder.onnx"), {}, testing::ArchiveEntry::Type::file, {}, kSize - 4096},
       {QStringLiteral("model/tokens.txt"), QByteArray(4096, 't')}});
  testing::PackageServer server;
  server.setPackage(QStringLiteral("p.zip"), served);
  SubtitleMtDownload::Options options;
  // The server's own certificate is passed as an extra authority so the client can accept the
  // connection.
  options.extraCaCertificates = {server.certificate().certificate};
  SubtitleMtDownload download(options);
  // Read after the package is written and the server is set up, so that peak is not counted as
  // growth.
  const double baseline = peakRssMiB();
  for (auto _ : state) {
    const QString part = dir.filePath(QStringLiteral("download/p.part"));
    QFile::remove(part);
    QElapsedTimer timer;
    timer.start();
    testing::awaitTask(download.downloadWithResume({}, part, server.urlFor(QStringLiteral("p.zip"))), 600000);
    const double downloadS = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    const auto digest = sha256OfFile(part);
    const double hashS = double(timer.nsecsElapsed()) / 1e9;
    // Creating the folder falls within the unpack time.
    timer.restart();
    const QString folder = dir.filePath(QStringLiteral("model"));
    QDir().mkpath(folder);
    const ExtractOutcome outcome =
        extractFlattened(part, ArchiveKind::zip, folder, [](const QString &) { return true; }, ExtractLimits{}, {});
    const double unpackS = double(timer.nsecsElapsed()) / 1e9;
    // Rates use the archive's size on disk: 256 MiB in 2 s is 128 MiB/s.
    const double mib = double(QFileInfo(part).size()) / double(1 << 20);
    state.counters["download_MiBps"] = mib / downloadS;
    state.counters["sha256_MiBps"] = mib / hashS;
    state.counters["unpack_MiBps"] = mib / unpackS;
    state.counters["package_MiB"] = mib;
    if (!digest || !outcome.ok) {
      state.SkipWithError("install failed");
    }
  }
  state.counters["peak_rss_MiB"] = peakRssMiB();
  state.counters["peak_rss_growth_MiB"] = peakRssMiB() - baseline;
}
// One iteration is enough for a run this long; with more, the rate counters would keep only the
// last one's values.
BENCHMARK(BM_InstallPackage256MiB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Takes the library's own flags out of argc and argv, so it must come before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
