/*
 * Tests how a video is cut into recognition windows, which window runs next, and how a run copes
 * with failures, slow windows, cached results and the app leaving the foreground. The rule tests
 * call the static functions directly. The others start a scheduler whose engine talks to a
 * scripted recogniser, then turn the Qt event loop and a fake clock together until the run reaches
 * the wanted state. Schedulers made by one fixture share its model store and window cache, which
 * is how a second run can find the first one's work; calls counted on the recogniser and requests
 * on the server show what was really done.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/core/lifecycle/app_foreground_flag.h"
#include "app/core/lifecycle/app_lifecycle_source.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"

#include "embedding/binary_messenger.h"
#include "model_package_fixture.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Builds windows in chosen states for the picking rules. The default 250000 ms at 120 s gives
// three windows, and statuses are assigned in order from the first. The list must not be longer
// than the windows, since nothing checks the index.
QList<AsrChunk> chunksWith(std::initializer_list<AsrChunkStatus> statuses, qint64 durationMs = 250000) {
  QList<AsrChunk> chunks = SubtitleAsrScheduler::splitIntoChunks(durationMs, 120);
  int i = 0;
  for (AsrChunkStatus status : statuses) {
    chunks[i++].status = status;
  }
  return chunks;
}

TEST(SubtitleAsrSchedulerRules, WindowsAndTheOrderTheyAreRecognisedIn) {
  // Gives 0 to 120000, 120000 to 240000 and a short last window of 240000 to 250000; the end is
  // cut at the duration, not padded to a full window.
  const QList<AsrChunk> chunks = SubtitleAsrScheduler::splitIntoChunks(250000, 120);
  ASSERT_EQ(chunks.size(), 3);
  EXPECT_EQ(std::make_pair(chunks[2].startMs, chunks[2].endMs), std::make_pair(qint64(240000), qint64(250000)));
  EXPECT_TRUE(SubtitleAsrScheduler::splitIntoChunks(0, 120).isEmpty());
  EXPECT_EQ(SubtitleAsrScheduler::splitIntoChunks(2500, 0).size(), 3);  // a window under 1 s counts as 1 s
  // Positions outside the video are clamped: 999999 falls in the last window and -5 in the first,
  // so a seek past either end still has a window.
  EXPECT_EQ(SubtitleAsrScheduler::chunkAt(chunks, 250000, 999999)->index, 2);
  EXPECT_EQ(SubtitleAsrScheduler::chunkAt(chunks, 250000, -5)->index, 0);

  using S = AsrChunkStatus;
  struct Case {
    const char *name;
    QList<AsrChunk> chunks;
    qint64 positionMs;
    std::optional<int> picked;
  };
  // Position 130000 lies in window 1, which spans 120000 to 240000. With window 1 done, window 2
  // comes before window 0, as it is what the viewer reaches next. From 245000 window 2 is done and
  // nothing follows, so the search restarts at 0 and not at the nearer window 1.
  const std::vector<Case> cases = {
      {"the window under the position", chunksWith({S::pending, S::pending, S::pending}), 130000, 1},
      {"the next window overlapping the lookahead", chunksWith({S::pending, S::done, S::pending}), 130000, 2},
      {"wraps around to the start last", chunksWith({S::pending, S::done, S::done}), 130000, 0},
      {"forward from the position first", chunksWith({S::pending, S::pending, S::done}), 245000, 0},
      {"running and failed windows are never picked", chunksWith({S::running, S::failed, S::done}), 0, std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SubtitleAsrScheduler::pickChunk(c.chunks, 250000, c.positionMs, 120), c.picked) << c.name;
  }
}

// A scheduler over the scripted recogniser on the real messenger pair and a recognition package from
// the loopback server; virtual time drives the busy pauses.
struct SchedulerFixture : testing::ModelPackageFixture {
  // Declared before the recogniser and the engine because each is built on one of its sides, and
  // so destroyed after both.
  BinaryMessengerPair pair;
  testing::ScriptedRecogniser recogniser{pair.hostSide()};
  testing::FakeClock clock;
  std::shared_ptr<SubtitleAsrEngine> engine = std::make_shared<SubtitleAsrEngine>(pair.appSide());
  std::shared_ptr<SubtitleAsrRepository> repository =
      std::make_shared<SubtitleAsrRepository>(SubtitleAsrStore(root), makeDownload());
  // Held by the fixture and not by a scheduler, so recognised windows outlive the scheduler that
  // wrote them.
  std::shared_ptr<SubtitleAsrChunks> chunkCache = std::make_shared<SubtitleAsrChunks>(root);
  SubtitleAsrConfig config;
  QString video = dir.filePath(QStringLiteral("movie.mkv"));
  std::unique_ptr<SubtitleAsrScheduler> scheduler;

  SchedulerFixture() {
    // One-letter files are enough: the package is really downloaded, checked and unpacked, but
    // recognition itself is scripted.
    const QString sha = publish(QStringLiteral("small.zip"), testing::PackageFormat::zip,
                                {{QStringLiteral("encoder.onnx"), "e"},
                                 {QStringLiteral("decoder.onnx"), "d"},
                                 {QStringLiteral("tokens.txt"), "t"}});
    // With 10 s windows, the 25 s runs below have three windows and the 5 s runs have one.
    config.windowSeconds = 10;
    // The second model has no version or address here, so there is nothing to switch to; the
    // slow-window test fills in this entry, which is why the order of the list matters.
    config.models = {
        AsrModelSpec{QStringLiteral("small"), QStringLiteral("1"), server.urlFor(QStringLiteral("small.zip")), 0, sha},
        AsrModelSpec{QStringLiteral("base"), QString(), QString(), 0, QString()}};
    write(video, "video bytes");
  }

  // Has to be set before make() is called, as it is handed over when the scheduler is built.
  std::shared_ptr<AppForegroundFlag> foreground;  // none: always in the foreground

  std::unique_ptr<SubtitleAsrScheduler> make() {
    return std::make_unique<SubtitleAsrScheduler>(
        SubtitleAsrScheduler::Services{engine, repository, chunkCache, nullptr, nullptr, foreground, &clock, &clock});
  }
  // Turns the event loop (and virtual time) until the condition holds or the limit passes.
  bool settle(const std::function<bool()> &done, int limitMs = 20000) {
    // The limit is measured in real time, so a run that hangs ends the test even though virtual
    // time keeps advancing.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Each turn adds 100 ms of virtual time, so pauses between retries pass in few turns without
      // real waiting.
      clock.advance(100ms);
    }
    return done();
  }
  // Runs one scheduler to its end (ready or failed) and answers its final phase.
  AsrSchedulerPhase run(std::chrono::microseconds duration, const QString &modelKey = QStringLiteral("asr1:k")) {
    // Replaces and destroys the scheduler of an earlier run, while the engine, models and cached
    // windows stay.
    scheduler = make();
    testing::awaitTask(scheduler->start(config, duration, modelKey, video), 20000);
    // A finished start() does not mean a finished run; recognition goes on through the event loop.
    // If the limit passes first, the unfinished phase is returned and the caller's comparison
    // fails.
    settle([this] {
      return scheduler->phase() == AsrSchedulerPhase::ready || scheduler->phase() == AsrSchedulerPhase::failed;
    });
    return scheduler->phase();
  }
};

TEST(SubtitleAsrScheduler, ConsecutiveFailuresAndBusyRetries) {
  const EncodableValue failed = EncodableMap{{"type", "error"}, {"code", "ASR_FAILED"}, {"message", "x"}};
  const EncodableValue done = EncodableMap{{"type", "done"}, {"segments", 0}, {"elapsedMs", 1}};
  struct Case {
    const char *name;
    std::chrono::microseconds duration;
    // One inner list per recognition, in order: the events the recogniser sends for it. The start
    // errors instead refuse the start call itself.
    QList<QList<EncodableValue>> windows;
    QList<std::pair<std::string, std::string>> startErrors;
    AsrSchedulerPhase phase;
    int starts;
  };
  // In the first case the third window is never started, hence 2 starts. In the second the success
  // in between resets the count, so the run ends ready although two of its three windows failed.
  // In the last, all 3 starts are for the same single window.
  const std::vector<Case> cases = {
      {"two failures in a row end the run", 25s, {{failed}, {failed}}, {}, AsrSchedulerPhase::failed, 2},
      {"fail, succeed, fail ends ready", 25s, {{failed}, {done}, {failed}}, {}, AsrSchedulerPhase::ready, 3},
      {"a single failed window fails the run", 5s, {{failed}}, {}, AsrSchedulerPhase::failed, 1},
      {"a busy engine is asked three times",
       5s,
       {},
       {{"ASR_BUSY", "busy"}, {"ASR_BUSY", "busy"}, {"ASR_BUSY", "busy"}},
       AsrSchedulerPhase::failed,
       3},
  };
  for (const Case &c : cases) {
    // A new fixture per case, because cached windows or counted starts from the case before would
    // change the expected numbers.
    SchedulerFixture f;
    f.recogniser.scriptedEvents = c.windows;
    f.recogniser.startErrors = c.startErrors;
    EXPECT_EQ(f.run(c.duration), c.phase) << c.name;
    EXPECT_EQ(f.recogniser.count("start"), c.starts) << c.name;
    if (c.phase == AsrSchedulerPhase::failed) {
      EXPECT_EQ(f.scheduler->errorMessage(), QStringLiteral("识别失败，请重试")) << c.name;
    }
  }
}

TEST(SubtitleAsrScheduler, CachedWindowsAreNotRecognisedAgainUnderTheSameModels) {
  SchedulerFixture f;
  // Times count from the start of the video: the first line falls in window 0 and the second in
  // window 2. Window 1 is silent but is still a finished result, hence 2 cues from 3 windows.
  f.recogniser.speech = {{1000, 2000, QStringLiteral("hello"), QStringLiteral("en")},
                         {21000, 22000, QStringLiteral("world"), QStringLiteral("en")}};
  ASSERT_EQ(f.run(25s), AsrSchedulerPhase::ready);
  EXPECT_EQ(f.recogniser.count("start"), 3);
  EXPECT_EQ(f.scheduler->language(), QStringLiteral("en"));
  EXPECT_EQ(f.scheduler->cuesSnapshot().size(), 2);
  EXPECT_DOUBLE_EQ(f.scheduler->progress(), 1.0);

  // Every window cached: ready at once, without asking the engine anything.
  const int calls = int(f.recogniser.calls().size());
  // Compares the count of all calls, not just starts, so even preparing the model would be
  // noticed.
  ASSERT_EQ(f.run(25s), AsrSchedulerPhase::ready);
  EXPECT_EQ(int(f.recogniser.calls().size()), calls);
  EXPECT_EQ(f.scheduler->results().size(), 3);

  // Another model key: every window is recognised again.
  ASSERT_EQ(f.run(25s, QStringLiteral("asr1:other")), AsrSchedulerPhase::ready);
  // Three starts from the first run and three from this one; the cached run added none.
  EXPECT_EQ(f.recogniser.count("start"), 6);
}

TEST(SubtitleAsrScheduler, ASlowWindowSwitchesOnceToTheInstalledLowMemoryModel) {
  // The pass without the installed model shows that slowness alone does not cause a switch: the
  // run finishes on the first model.
  for (const bool baseInstalled : {true, false}) {
    SchedulerFixture f;
    // Published in both passes, so in the second the model could be downloaded but is not.
    const QString sha = f.publish(QStringLiteral("base.zip"), testing::PackageFormat::zip,
                                  {{QStringLiteral("encoder.onnx"), "E"},
                                   {QStringLiteral("decoder.onnx"), "D"},
                                   {QStringLiteral("tokens.txt"), "T"}});
    f.config.models[1] =
        AsrModelSpec{QStringLiteral("base"), QStringLiteral("1"), f.server.urlFor(QStringLiteral("base.zip")), 0, sha};
    if (baseInstalled) {
      testing::awaitTask(f.repository->install(f.config.models[1], [] { return false; }), 20000);
    }
    // Taken after the install, so that fetching the base package does not count towards the run's
    // requests.
    const int requestsBefore = f.server.requestCount();
    f.recogniser.speech = {{1000, 2000, QStringLiteral("hello"), QStringLiteral("en")}};
    // Work at twice the window's length is what makes the device count as too slow. The clock
    // jumps during the start call, so no real time passes.
    f.recogniser.onStart = [&f] { f.clock.advance(20s); };  // 20 s of work for every 10 s window
    ASSERT_EQ(f.run(25s), AsrSchedulerPhase::ready) << baseInstalled;
    EXPECT_EQ(f.recogniser.count("start"), 3) << baseInstalled;
    // One prepare per model. The windows after the switch are just as slow, yet no third prepare
    // follows.
    EXPECT_EQ(f.recogniser.count("prepare"), baseInstalled ? 2 : 1) << baseInstalled;
    EXPECT_EQ(f.scheduler->isDegraded(), baseInstalled) << baseInstalled;
    EXPECT_EQ(f.scheduler->currentModel(), baseInstalled ? QStringLiteral("base") : QStringLiteral("small"));
    if (baseInstalled) {
      // The switch carries the language decided so far to the new model.
      const auto last = std::find_if(f.recogniser.calls().rbegin(), f.recogniser.calls().rend(),
                                     [](const MethodCall &c) { return c.methodName() == "prepare"; });
      EXPECT_EQ(last->arguments()["language"].get<std::string>(), "en");
    }
    // Nothing is downloaded for a switch: only the first model's package was fetched.
    EXPECT_EQ(f.server.requestCount() - requestsBefore, 1) << baseInstalled;
  }
}

TEST(SubtitleAsrScheduler, LeavingTheForegroundPausesUntilTheAppIsBack) {
  SchedulerFixture f;
  AppLifecycleSource lifecycle;
  // The app is in the foreground before the flag is built and the run starts, so the pause comes
  // from the later change alone.
  lifecycle.apply(AppLifecycleState::resumed);
  f.foreground = std::make_shared<AppForegroundFlag>(lifecycle);
  f.recogniser.speech = {{1000, 2000, QStringLiteral("hello"), QStringLiteral("en")}};
  // The app leaves the foreground while the first window runs: that window is cancelled and waits.
  f.recogniser.onStart = [&] {
    f.recogniser.onStart = nullptr;
    // The zero timer delivers the pause from the event loop, after the start call in progress has
    // returned, so the window is already running when it is cancelled.
    QTimer::singleShot(0, [&] { lifecycle.apply(AppLifecycleState::paused); });
  };
  // Started by hand, as run() waits for ready or failed and a paused run reaches neither.
  f.scheduler = f.make();
  testing::awaitTask(f.scheduler->start(f.config, 25s, QStringLiteral("asr1:k"), f.video), 20000);
  ASSERT_TRUE(f.settle([&] { return f.scheduler->waiting(); }));
  EXPECT_EQ(f.scheduler->phase(), AsrSchedulerPhase::recognizing);
  const QList<AsrChunk> paused = f.scheduler->chunksSnapshot();
  // The cancelled window must not stay marked as running, because running windows are never picked
  // and it would be lost after the return.
  EXPECT_TRUE(std::none_of(paused.begin(), paused.end(),
                           [](const AsrChunk &c) { return c.status == AsrChunkStatus::running; }));
  const int startsWhilePaused = f.recogniser.count("start");
  // The condition never holds, so this simply gives the scheduler 200 ms of event turns in which a
  // wrong start would show up.
  f.settle([] { return false; }, 200);
  EXPECT_EQ(f.recogniser.count("start"), startsWhilePaused);

  lifecycle.apply(AppLifecycleState::resumed);
  ASSERT_TRUE(f.settle([&] { return f.scheduler->phase() == AsrSchedulerPhase::ready; }));
  EXPECT_FALSE(f.scheduler->waiting());
  // Three results include the window cancelled by the pause, so it was recognised again.
  EXPECT_EQ(f.scheduler->results().size(), 3);
}

TEST(SubtitleAsrScheduler, ADeviceWithoutTheRecogniserFailsBeforeAnyDownload) {
  SchedulerFixture f;
  // The recogniser answers the capability question with unsupported. This has to be asked before
  // the package is fetched, or the user would pay for a download that cannot be used; zero
  // requests and zero prepares confirm the order.
  f.recogniser.capabilities = EncodableMap{{"supported", false}, {"totalRamMb", int64_t(0)}, {"sdkInt", 0}};
  EXPECT_EQ(f.run(25s), AsrSchedulerPhase::failed);
  EXPECT_EQ(f.scheduler->errorMessage(), QStringLiteral("该设备暂不支持字幕生成"));
  EXPECT_EQ(f.server.requestCount(), 0);
  EXPECT_EQ(f.recogniser.count("prepare"), 0);
}

}  // namespace
}  // namespace ovra
