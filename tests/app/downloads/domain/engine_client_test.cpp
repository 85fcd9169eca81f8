// The engine client against the real engine behind its channels: every error code the engine answers
// maps to its kind, the argument maps are what the engine reads, events parse into records.

#include "app/downloads/domain/engine/torrent_engine.h"
#include "downloads_test_support.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "support/engine/engine_relay.h"
#include "support/swarm/loopback_swarm.h"
#include "support/wait.h"

#include <QDir>

namespace ovra::downloads_test {
namespace {

using testing::EngineRelay;
using testing::loopbackEngineOptions;

// Drives the typed engine client and compares what it throws and returns with what crossed the
// method channel. The fixture puts a running engine behind a relay that records each call, so a
// test can check the argument map and the error code along with the client's result. The mapping
// tests need no engine: they build a messenger pair, answer or drop the calls themselves, or feed
// maps straight to the parsers. Errors are flattened into one record by failureOf, so that native
// and plain errors can be compared in the same way.
struct EngineFailure {
  AppErrorCode code = AppErrorCode::unknown;
  QString message;
  JsonMap details;
  std::optional<QString> nativeCode;
};

// Runs a task to its end and returns its error, or an empty value when it succeeded. NativeError
// has its own handler, placed first, because it also carries the engine's code; a plain AppError
// leaves nativeCode empty. Other exception types pass through and fail the test.
template <class T>
std::optional<EngineFailure> failureOf(QCoro::Task<T> task, int limitMs = 20000) {
  try {
    awaitTask(std::move(task), limitMs);
  } catch (const NativeError &e) {
    return EngineFailure{e.code(), e.message(), e.details(), e.nativeCode()};
  } catch (const AppError &e) {
    return EngineFailure{e.code(), e.message(), e.details(), std::nullopt};
  }
  return std::nullopt;
}

class EngineClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The engine has to be running before the client is built on the relay's messenger. Its
    // metadata goes to the temporary folder, so tests leave nothing behind for each other.
    relay_.startEngine(loopbackEngineOptions(dir_.filePath(QStringLiteral("metadata")).toStdString()));
    engine_ = std::make_shared<TorrentEngine>(std::make_shared<TorrentBridge>(relay_.appMessenger()));
  }
  // The client goes before the engine it talks to. One test has already stopped the engine by
  // then, so stopEngine must accept a second call.
  void TearDown() override {
    engine_.reset();
    relay_.stopEngine();
  }
  QTemporaryDir dir_;
  EngineRelay relay_;
  std::shared_ptr<TorrentEngine> engine_;
};

TEST_F(EngineClientTest, EveryEngineErrorCodeMapsToItsKind) {
  // Forty hex digits, so it has the form of a torrent id, but no test adds a torrent under it.
  const QString unknown = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
  struct Case {
    const char *name;
    // A function and not a ready task, so that each call starts in the loop, one after the other,
    // under its own trace.
    std::function<QCoro::Task<void>()> call;
    AppErrorCode kind;
    const char *nativeCode;
    const char *method;
  };
  const QString blockedPath = dir_.filePath(QStringLiteral("a-file"));
  {
    // The scope closes the file before the engine is asked to make a folder beneath it. A plain
    // file in the path is what makes that folder impossible.
    QFile f(blockedPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const std::string magnet = swarm::unservedMagnet();
  // A lambda cannot capture a member by value, so the cases share the client through this local
  // copy.
  auto engine = engine_;
  // The magnet case is a coroutine that reads its capture from the closure stored here, so the
  // vector must outlive the awaited call.
  const std::vector<Case> cases{
      {"missing argument", [engine]() { return engine->addTask(AddTaskRequest{}); }, AppErrorCode::validationFailed,
       "INVALID_ARGUMENT", "addTask"},
      {"bad magnet",
       [engine]() -> QCoro::Task<void> { co_await engine->addMagnet(QStringLiteral("magnet:?dn=nohash")); },
       AppErrorCode::torrentMetadataFailed, "TORRENT_METADATA_FAILED", "addMagnet"},
      {"unknown torrent", [engine, unknown]() { return engine->pauseTask(unknown); }, AppErrorCode::torrentNotFound,
       "TORRENT_NOT_FOUND", "pauseTask"},
      {"streaming an unknown torrent", [engine, unknown]() { return engine->prioritizeStreaming(unknown, 0, 0, 0, 0); },
       AppErrorCode::torrentNotFound, "TORRENT_NOT_FOUND", "prioritizeStreaming"},
      {"folder cannot be made",
       [engine, magnet, blockedPath]() {
         // Id, magnet and path are filled in, which gets the request past the argument check that
         // stops the first case and on to the folder.
         AddTaskRequest r;
         r.taskId = QStringLiteral("x");
         r.magnet = fromStd(magnet);
         r.downloadPath = blockedPath + QStringLiteral("/sub");
         return engine->addTask(r);
       },
       AppErrorCode::nativeChannelFailure, "NATIVE_FAILURE", "addTask"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = failureOf(c.call());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, c.kind);
    EXPECT_EQ(failure->nativeCode, QString::fromLatin1(c.nativeCode));
    // The method name is added to the details, so an error can be traced to its call even when two
    // methods fail with the same code.
    EXPECT_EQ(failure->details.value("method", std::string()), std::string(c.method));
    // Checks that the key is there, whatever its value; the dump shows the whole map when it is
    // not.
    EXPECT_TRUE(failure->details.contains("nativeDetails")) << failure->details.dump();
    EXPECT_FALSE(failure->message.isEmpty());
  }

  // A metadata wait that runs out.
  const TorrentTaskHandle handle = awaitTask(engine_->addMagnet(fromStd(magnet)));
  const auto timeout = failureOf(engine_->fetchMetadata(handle.taskId, 200));
  ASSERT_TRUE(timeout.has_value());
  EXPECT_EQ(timeout->code, AppErrorCode::torrentMetadataTimeout);

  // The client outlives the engine here, so the next call finds no handler on the channel. That
  // gives the unavailable kind, not a native failure.
  relay_.stopEngine();

  // No engine behind the channel at all.
  const auto absent = failureOf(engine_->getEngineStatus());
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->code, AppErrorCode::torrentEngineUnavailable);
  EXPECT_EQ(absent->message, QStringLiteral("当前平台未注册下载引擎实现"));
}

TEST_F(EngineClientTest, StatusAndArgumentMapsAsTheEngineReadsThem) {
  const TorrentEngineStatus status = awaitTask(engine_->getEngineStatus());
  EXPECT_TRUE(status.initialized);
  EXPECT_EQ(status.backend, QStringLiteral("libtorrent"));
  EXPECT_TRUE(status.capabilities.contains(QStringLiteral("session")));

  const QString unknown = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
  // The empty second argument matters more than the failure: the recorded map below holds the id
  // alone, so an empty value is left out and not sent as an empty string.
  EXPECT_TRUE(failureOf(engine_->resumeTask(unknown, QString())).has_value());
  EXPECT_TRUE(failureOf(engine_->setTransferLimits(unknown, 1048576)).has_value());
  // Removing a torrent the engine does not know counts as done, and asking for its snapshot gives
  // an empty value; neither is an error.
  awaitTask(engine_->removeTask(unknown, false));  // success without value
  EXPECT_FALSE(awaitTask(engine_->getTaskSnapshot(unknown)).has_value());

  const auto resume = relay_.callsOf("resumeTask");
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0].arguments, (JsonMap{{"taskId", unknown}}));
  EXPECT_EQ(resume[0].errorCode, "TORRENT_NOT_FOUND");
  const auto limits = relay_.callsOf("setTransferLimits");
  ASSERT_EQ(limits.size(), 1u);
  // The limit the caller left out is still sent, as an explicit 0, so the engine receives both
  // keys.
  EXPECT_EQ(limits[0].arguments["uploadLimitBytesPerSecond"], 0);
  EXPECT_EQ(limits[0].arguments["downloadLimitBytesPerSecond"], 1048576);
}

TEST(EngineClientMapping, ChannelErrorsWithoutMessageAndHostsWithoutBackend) {
  // With no message from the host, the text is built from the method name, and empty native
  // details add no key of their own.
  const AppErrorPtr error =
      mapTorrentChannelError(QStringLiteral("NATIVE_FAILURE"), QString(), JsonMap(), QStringLiteral("seedTask"));
  EXPECT_EQ(error->code(), AppErrorCode::nativeChannelFailure);
  EXPECT_EQ(error->message(), QStringLiteral("Native 调用失败：seedTask"));
  EXPECT_EQ(error->details(), (JsonMap{{"method", "seedTask"}}));
  EXPECT_EQ(
      mapTorrentChannelError(QStringLiteral("TORRENT_TASK_FAILED"), QStringLiteral("x"), JsonMap(), QStringLiteral("m"))
          ->code(),
      AppErrorCode::torrentTaskFailed);

  // A host that answers a status without a backend.
  BinaryMessengerPair pair;
  MethodChannel host(pair.hostSide(), kTorrentMethodChannel, &StandardMethodCodec::instance());
  // Answers each method with the same map. The call succeeds on the channel, so it is the client
  // that must turn the backend "none" into an error.
  host.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) {
    result->success(
        EncodableValue(EncodableMap{{"initialized", EncodableValue(true)}, {"backend", EncodableValue("none")}}));
  });
  TorrentEngine engine(std::make_shared<TorrentBridge>(pair.appSide()));
  try {
    awaitTask(engine.initialize());
    // Reached when nothing was thrown; without it a silent success would pass the test.
    ADD_FAILURE() << "initialize succeeded";
  } catch (const NativeError &e) {
    EXPECT_EQ(e.code(), AppErrorCode::torrentEngineUnavailable);
    EXPECT_EQ(e.message(), QStringLiteral("Windows 端未接入 libtorrent 内核（backend=none）"));
  }
}

// A call the connection drops unanswered must end with the "engine closed" error, not wait for ever (a
// waiting call keeps the scheduler pass and every service it holds alive past the app's teardown).
TEST(EngineClientMapping, ACallDroppedUnansweredEndsWithTheEngineClosedError) {
  enum class Drop { hostDropsTheCall, hostSideGoneBeforeDelivery, replyToABridgeAlreadyGone };
  for (const Drop drop : {Drop::hostDropsTheCall, Drop::hostSideGoneBeforeDelivery, Drop::replyToABridgeAlreadyGone}) {
    SCOPED_TRACE(int(drop));
    auto host = std::make_unique<BinaryMessenger>();
    auto app = std::make_unique<BinaryMessenger>();
    BinaryMessenger::connect(*host, *app);
    // Declared before the channel whose handler writes to it, so it is destroyed after that
    // handler.
    std::unique_ptr<MethodResult> held;
    auto channel = std::make_unique<MethodChannel>(host.get(), kTorrentMethodChannel, &StandardMethodCodec::instance());
    channel->setMethodCallHandler(
        [&held](const MethodCall &, std::unique_ptr<MethodResult> result) { held = std::move(result); });
    auto bridge = std::make_unique<TorrentBridge>(app.get());

    // Shared with the coroutine, which may finish after the objects around it have been destroyed.
    auto ended = std::make_shared<std::optional<EngineFailure>>();
    auto finished = std::make_shared<bool>(false);
    // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
    // would live in the temporary closure, which is gone after this statement while the call still
    // waits. The bridge pointer is not used again after the await, so the bridge may go in the
    // meantime.
    auto call = [](TorrentBridge *b, std::shared_ptr<std::optional<EngineFailure>> out,
                   std::shared_ptr<bool> done) -> QCoro::Task<> {
      try {
        co_await b->invoke(QStringLiteral("getEngineStatus"));
      } catch (const NativeError &e) {
        *out = EngineFailure{e.code(), e.message(), e.details(), e.nativeCode()};
      }
      *done = true;
    }(bridge.get(), ended, finished);

    switch (drop) {
      case Drop::hostDropsTheCall:
        // The engine stopping with the call queued: the host lets the call's answer go unanswered.
        ASSERT_TRUE(testing::waitUntil([&] { return held != nullptr; }));
        // Destroying the result without answering is the event under test; the wait above makes
        // sure the call had arrived first.
        held.reset();
        break;
      case Drop::hostSideGoneBeforeDelivery:
        // No wait here, so the call is still on its way when the host side goes. The channel was
        // built on the raw host pointer and therefore goes first.
        channel.reset();
        host.reset();
        break;
      case Drop::replyToABridgeAlreadyGone:
        ASSERT_TRUE(testing::waitUntil([&] { return held != nullptr; }));
        // The bridge goes before the messenger it points to. The answer sent afterwards finds
        // nobody, so the waiting call must already have been ended by the bridge's own end.
        bridge.reset();
        app.reset();
        held->success(EncodableValue(EncodableMap{}));
        held.reset();
        break;
    }
    EXPECT_TRUE(testing::waitUntil([&] { return *finished; })) << "the call still waits for a reply";
    ASSERT_TRUE(ended->has_value());
    EXPECT_EQ((*ended)->code, AppErrorCode::torrentEngineUnavailable);
    EXPECT_EQ((*ended)->message, QStringLiteral("下载引擎已关闭"));
    // The whole map is compared: the method name and nothing else, since no native details exist
    // for a call without an answer.
    EXPECT_EQ((*ended)->details, (JsonMap{{"method", "getEngineStatus"}}));
  }
}

TEST(EngineClientMapping, EventsAndSnapshotsParseLeniently) {
  // An unknown type is read as plain progress and keeps its task id, so a newer engine's event
  // does not break the stream.
  const TorrentEngineEvent odd = parseTorrentEngineEvent(JsonMap{{"type", "something_else"}, {"taskId", "abc"}});
  EXPECT_EQ(odd.type, TorrentEngineEventType::taskProgress);
  EXPECT_EQ(odd.taskId, QStringLiteral("abc"));
  EXPECT_FALSE(odd.snapshot.has_value());

  const TorrentEngineEvent event = parseTorrentEngineEvent(JsonMap{
      {"type", "task_completed"},
      {"snapshot", {{"taskId", "abc"}, {"status", "verifying"}, {"files", {{{"fileIndex", 2}, {"size", 10}}}}}}});
  ASSERT_TRUE(event.snapshot.has_value());
  EXPECT_EQ(event.type, TorrentEngineEventType::taskCompleted);
  // The status comes from the snapshot and the type from the event, and the two may differ as they
  // do here.
  EXPECT_EQ(event.snapshot->status, TaskStatus::verifying);
  ASSERT_EQ(event.snapshot->files.size(), 1u);
  EXPECT_EQ(event.snapshot->files[0].localPath, QString());
  // A value of the wrong type in place of the file list gives an empty list instead of an
  // exception.
  EXPECT_EQ(TorrentTaskSnapshot::fromMap(JsonMap{{"files", "nope"}}).files.size(), 0u);

  // A priority may come as a number, as digits in a string or as a name. 6 is high and "7" is
  // maximum, while 3 falls to normal.
  EXPECT_EQ(parseFilePriority(JsonMap(6)), FilePriority::high);
  EXPECT_EQ(parseFilePriority(JsonMap("7")), FilePriority::maximum);
  EXPECT_EQ(parseFilePriority(JsonMap("skip")), FilePriority::skip);
  EXPECT_EQ(parseFilePriority(JsonMap(3)), FilePriority::normal);
}

}  // namespace
}  // namespace ovra::downloads_test
