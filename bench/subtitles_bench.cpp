/*
 * Generates subtitle files in memory, writes them to temporary folders and times how the app's
 * code reads, parses, loads and finds them. The parsing runs share one helper that reads and
 * parses a file in the timed loop and flags runs over the UI budget. The loading runs share
 * another that drives an asynchronous load while a timer watches how long the event loop is held
 * up. The last benchmark times detection in a crowded folder. All setup stays outside the timed
 * loops.
 */
#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_parsers.h"
#include "app/subtitles/domain/subtitle_service.h"
#include "app/subtitles_ai/domain/source_cues.h"
#include "support/fake_service/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

// Parsing runs on the UI thread: a file that takes longer than this to read and parse is worth a note.
constexpr double kUiBudgetMs = 50.0;

// Expects a non-negative time. Hours are padded to two digits but never wrapped at 24: 3723500
// with ',' gives 01:02:03,500.
QString clock(qint64 ms, char fractionSeparator) {
  return QStringLiteral("%1:%2:%3%4%5")
      .arg(ms / 3600000, 2, 10, QChar(u'0'))
      .arg((ms / 60000) % 60, 2, 10, QChar(u'0'))
      .arg((ms / 1000) % 60, 2, 10, QChar(u'0'))
      .arg(QChar::fromLatin1(fractionSeparator))
      .arg(ms % 1000, 3, 10, QChar(u'0'));
}

// Two hours of dialogue: a cue every 4 s with two lines and some markup.
QByteArray twoHourSrt() {
  QString text;
  for (int i = 0; i < 1800; ++i) {
    const qint64 start = qint64(i) * 4000;
    // The first arg replaces all three %1 marks with the cue number; the two-string arg then fills
    // %2 and %3 together. Cue 1800 starts at 7196000 ms and so runs from 01:59:56,000 to
    // 01:59:59,500.
    text += QStringLiteral("%1\r\n%2 --> %3\r\n<i>Line %1 of the film, spoken slowly</i>\r\n{\\an8}第二行 %1\r\n\r\n")
                .arg(i + 1)
                .arg(clock(start, ','), clock(start + 3500, ','));
  }
  return text.toUtf8();
}

// Karaoke: every syllable has its own timing tag, 20 MB in all.
QByteArray karaokeAss(qint64 targetBytes) {
  QByteArray out =
      "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
      "MarginR, MarginV, Effect, Text\n";
  // Whole events are appended until the target is reached, so the result overshoots it by less
  // than one event.
  for (int i = 0; out.size() < targetBytes; ++i) {
    // Start times wrap after 7200 events, so event 7200 starts at 0:00:00.00 again and the file is
    // not in time order throughout.
    const qint64 start = qint64(i % 7200) * 1000;
    QByteArray line = "Dialogue: 0," + QStringLiteral("%1:%2:%3.%4")
                                           .arg(start / 3600000)
                                           .arg((start / 60000) % 60, 2, 10, QChar(u'0'))
                                           .arg((start / 1000) % 60, 2, 10, QChar(u'0'))
                                           .arg(0, 2, 10, QChar(u'0'))
                                           .toUtf8();
    line += ",0:00:00.00,Karaoke,,0,0,0,,";
    for (int k = 0; k < 12; ++k) {
      line += "{\\k" + QByteArray::number(10 + k) + "\\1c&H00FFFF&}syl" + QByteArray::number(k);
    }
    out += line + "\\Nあいうえお\n";
  }
  return out;
}

QByteArray webVtt(qint64 targetBytes) {
  QByteArray out = "WEBVTT\n\n";
  for (int i = 0; out.size() < targetBytes; ++i) {
    // Each cue takes little more than 100 bytes, so a 5 MB file holds over 43200 of them and its
    // later times pass 24:00:00.000.
    const qint64 start = qint64(i) * 2000;
    out += QByteArray::number(i) + "\n" + clock(start, '.').toUtf8() + " --> " + clock(start + 1500, '.').toUtf8() +
           " align:start position:10%\n<v Speaker>A line of <b>web</b> captions " + QByteArray::number(i) + "</v>\n\n";
  }
  return out;
}

void parseFile(benchmark::State &state, const QByteArray &bytes, ovra::SubtitleTextFormat format) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.sub.txt"));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  // Closing flushes the buffered bytes; without it the timed reads could see a shortened file.
  file.close();
  qsizetype cues = 0;
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    // Reading is repeated in each iteration because the budget covers reading and parsing
    // together.
    const QString text = ovra::readSubtitleTextNow(path);
    cues = ovra::parseSubtitleText(text, format).size();
    benchmark::DoNotOptimize(cues);
  }
  // Averages wall time over the iterations; the max keeps the divisor above zero. The flag below
  // needs more than the budget: exactly 50 ms still gives 0.
  const double msPerFile = double(timer.nsecsElapsed()) / 1e6 / double(std::max<qint64>(state.iterations(), 1));
  state.counters["over_ui_budget"] = msPerFile > kUiBudgetMs ? 1 : 0;
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.counters["cues"] = double(cues);
  state.counters["MB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

void BM_ParseTwoHourSrt(benchmark::State &state) { parseFile(state, twoHourSrt(), ovra::SubtitleTextFormat::srt); }
BENCHMARK(BM_ParseTwoHourSrt)->Unit(benchmark::kMillisecond);

void BM_ParseKaraokeAss20MB(benchmark::State &state) {
  parseFile(state, karaokeAss(20LL * 1024 * 1024), ovra::SubtitleTextFormat::ass);
}
BENCHMARK(BM_ParseKaraokeAss20MB)->Unit(benchmark::kMillisecond);

void BM_ParseWebVtt5MB(benchmark::State &state) {
  parseFile(state, webVtt(5LL * 1024 * 1024), ovra::SubtitleTextFormat::vtt);
}
BENCHMARK(BM_ParseWebVtt5MB)->Unit(benchmark::kMillisecond);

// A translation's source cues from a file track, as the app loads them: how long the whole load takes
// and the longest single step the UI thread takes meanwhile (a 1 ms timer measures the gaps between its
// turns). Reading and parsing on the UI thread makes that step the whole parse.
void loadCues(benchmark::State &state, const QByteArray &bytes, const QString &name) {
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  file.close();
  ovra::SubtitleMtCache cache{QDir(dir.filePath(QStringLiteral("subtitle_mt")))};
  ovra::NoEmbeddedSubtitleExtractor extractor;
  const ovra::AppLogger logger(QStringLiteral("subtitle.mt.controller"));
  ovra::SubtitleTrack track;
  track.id = QStringLiteral("local:") + path;
  track.path = path;
  // Kept outside the loop, so the reported step is the worst across all iterations, not an
  // average.
  double longestStepMs = 0;
  qsizetype cues = 0;
  for (auto _ : state) {
    // Declared before the ticker, whose callback refers to it, so it outlives the ticker at the
    // end of each iteration.
    QElapsedTimer sinceTurn;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestStepMs = std::max(longestStepMs, double(sinceTurn.nsecsElapsed()) / 1e6);
      sinceTurn.restart();
    });
    ticker.start();
    sinceTurn.start();
    cues = ovra::testing::awaitTask(ovra::loadSourceCues(QStringLiteral("Hash:ABC"), track,
                                                         QStringLiteral("/v/movie.mkv"), cache, extractor, logger),
                                    60000)
               .size();
    // Counts the stretch after the last tick too. If the load blocks the loop throughout, no tick
    // fires and this line alone records the step.
    longestStepMs = std::max(longestStepMs, double(sinceTurn.nsecsElapsed()) / 1e6);
  }
  state.counters["longest_ui_step_ms"] = longestStepMs;
  state.counters["cues"] = double(cues);
}

void BM_LoadSourceCuesKaraokeAss20MB(benchmark::State &state) {
  loadCues(state, karaokeAss(20LL * 1024 * 1024), QStringLiteral("movie.ass"));
}
// Real time includes waiting and work on other threads, which the calling thread's CPU time would
// miss.
BENCHMARK(BM_LoadSourceCuesKaraokeAss20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadSourceCuesWebVtt5MB(benchmark::State &state) {
  loadCues(state, webVtt(5LL * 1024 * 1024), QStringLiteral("movie.vtt"));
}
BENCHMARK(BM_LoadSourceCuesWebVtt5MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A video in a folder of 10,000 files (a tenth of them subtitles): the local provider's listing and matching.
void BM_DetectInFolderOf10000(benchmark::State &state) {
  QTemporaryDir dir;
  for (int i = 0; i < 10000; ++i) {
    const QString name =
        i % 10 == 0 ? QStringLiteral("Episode %1.en.srt").arg(i) : QStringLiteral("frame_%1.jpg").arg(i);
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
  }
  // The one subtitle here that shares the video's base name; the video itself is never created,
  // only its path is passed.
  QFile(dir.filePath(QStringLiteral("Movie.en.srt"))).open(QIODevice::WriteOnly);
  const QString media = dir.filePath(QStringLiteral("Movie.mkv"));
  ovra::SubtitleService service(
      {std::make_shared<ovra::SubtitleLocalProvider>()}, [] { return ovra::RemoteConfig::bundled(); }, nullptr);
  for (auto _ : state) {
    // Nothing in the local detection waits on the loop: the task has finished when detect returns.
    auto task = service.detect(media, QStringLiteral("Movie.mkv"), {}, {}, false);
    // An unfinished task would mean the loop timed only the start of the detection, so the run is
    // reported as an error.
    if (!task.isReady()) {
      state.SkipWithError("detection did not finish at once");
    }
  }
}
BENCHMARK(BM_DetectInFolderOf10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // Must exist before the benchmarks run, since the ticker in the loading runs needs Qt's event
  // loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("UI-thread budget: %.0f ms per file; compare each parse's time with it.\n", kUiBudgetMs);
  return 0;
}
