/*
 * Exercises the application side of the speech recognition channel against a scripted native side,
 * joined to it by a messenger pair in the same process. Requests such as prepare and start travel
 * as method calls, while progress, segments, errors and completion come back as events, which the
 * engine hands on in typed form. The tests compare the arguments sent, the way error replies and
 * error events turn into AsrEngineError, and how strictly incoming data is decoded. One test
 * leaves the native side out altogether.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"

#include "embedding/binary_messenger.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ovra::testing::awaitTask;

struct EngineFixture {
  // Must stay first: the recogniser and the engine each take one side of the pair when constructed
  // and are destroyed before it.
  BinaryMessengerPair pair;
  testing::ScriptedRecogniser recogniser{pair.hostSide()};
  SubtitleAsrEngine engine{pair.appSide()};
};

TEST(SubtitleAsrEngine, RunsAWindowFromItsEvents) {
  EngineFixture f;
  // Only the first line lies inside the window of 0 to 3000 ms started below, so a single segment
  // is expected.
  f.recogniser.speech = {{1000, 2000, QStringLiteral("hello"), QStringLiteral("en")},
                         {5000, 6000, QStringLiteral("later"), QStringLiteral("en")}};
  QList<AsrSegmentEvent> segments;
  QList<qint64> progress;
  // The done event arrives before the reply to "start" and still ends the window.
  awaitTask(f.engine.start(
      QStringLiteral("/v/a.mp4"), 0ms, 3000ms, [&](const AsrProgressEvent &p) { progress.append(p.processedMs); },
      [&](const AsrSegmentEvent &s) { segments.append(s); }));
  ASSERT_EQ(segments.size(), 1);
  EXPECT_EQ(segments[0].text, QStringLiteral("hello"));
  EXPECT_EQ(segments[0].startMs, 1000);
  EXPECT_EQ(progress, QList<qint64>({3000}));
  const EncodableValue &args = f.recogniser.calls().back().arguments();
  // Comparing the whole map makes an added, missing or retyped argument fail. The caller passes
  // only the path and the window; the other four values are supplied by the engine.
  EXPECT_EQ(args, EncodableValue(EncodableMap{{"path", "/v/a.mp4"},
                                              {"fromMs", int64_t(0)},
                                              {"toMs", int64_t(3000)},
                                              {"maxSpeechSec", 7.0},
                                              {"rollbackSec", 0.2},
                                              {"vadAsset", "asr/silero_vad.onnx"},
                                              {"pinLanguageAfterSec", 5.0}}));

  // An error event ends the window with its code; a later done changes nothing.
  f.recogniser.scriptedEvents = {{EncodableMap{{"type", "error"}}, EncodableMap{{"type", "done"}}}};
  try {
    awaitTask(f.engine.start(QStringLiteral("/v/a.mp4"), 0ms, 3000ms, {}, {}));
    // Reached only if start() returns normally, which would mean that the error event was lost.
    ADD_FAILURE();
  } catch (const AsrEngineError &e) {
    // The event carried neither a code nor a message, so both of these are the engine's own
    // fallbacks.
    EXPECT_EQ(e.code(), QStringLiteral("ASR_INFERENCE_FAILED"));
    EXPECT_EQ(e.message(), QStringLiteral("识别失败"));
  }
}

TEST(SubtitleAsrEngine, ErrorRepliesKeepTheirCodes) {
  EngineFixture f;
  struct Case {
    const char *name;
    std::string code, message;
    // Chooses the call that receives the error: prepare when true, start when false.
    bool prepare;
    QString expectedMessage;
  };
  // The code passes through unchanged, even an unfamiliar one such as ASR_X. Only an empty message
  // is replaced, with a text that depends on which call failed.
  const std::vector<Case> cases = {
      {"busy", "ASR_BUSY", "忙", false, QStringLiteral("忙")},
      {"start, no message", "ASR_X", "", false, QStringLiteral("识别启动失败")},
      {"prepare, no message", "ASR_Y", "", true, QStringLiteral("识别模型加载失败")},
  };
  // Each queued error is used up by one call, so the prepare calls after the loop succeed.
  for (const Case &c : cases) {
    (c.prepare ? f.recogniser.prepareErrors : f.recogniser.startErrors).append({c.code, c.message});
    try {
      if (c.prepare) {
        awaitTask(f.engine.prepare(QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("t"), 2));
      } else {
        awaitTask(f.engine.start(QStringLiteral("/v"), 0ms, 1000ms, {}, {}));
      }
      ADD_FAILURE() << c.name;
    } catch (const AsrEngineError &e) {
      EXPECT_EQ(e.code(), QString::fromStdString(c.code)) << c.name;
      EXPECT_EQ(e.message(), c.expectedMessage) << c.name;
    }
  }
  // Without a language the key is left out.
  awaitTask(f.engine.prepare(QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("t"), 2));
  EXPECT_EQ(
      f.recogniser.calls().back().arguments(),
      EncodableValue(EncodableMap{{"encoderPath", "e"}, {"decoderPath", "d"}, {"tokensPath", "t"}, {"numThreads", 2}}));
  awaitTask(f.engine.prepare(QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("t"), 2, QStringLiteral("ja")));
  EXPECT_EQ(f.recogniser.calls().back().arguments()["language"], EncodableValue("ja"));
}

TEST(SubtitleAsrEngine, ReadsCapabilitiesStrictly) {
  struct Case {
    const char *name;
    EncodableValue reply;
    std::optional<AsrCapabilities> expected;  // none: fails
  };
  // A fractional memory size is cut, 3000.7 to 3000, and an empty reply gives the defaults. The
  // two wrongly typed values are treated differently: "supported" as text simply counts as not
  // supported, while memory as text makes the whole call fail.
  const std::vector<Case> cases = {
      {"full", EncodableMap{{"supported", true}, {"totalRamMb", 3000.7}, {"sdkInt", 33}},
       AsrCapabilities{true, 3000, 33}},
      {"empty", EncodableValue(), AsrCapabilities{}},
      {"supported as text", EncodableMap{{"supported", "true"}}, AsrCapabilities{}},
      {"memory as text", EncodableMap{{"supported", true}, {"totalRamMb", "3000"}}, std::nullopt},
  };
  for (const Case &c : cases) {
    // A fresh pair for each case keeps a failed call from affecting the next one.
    EngineFixture f;
    f.recogniser.capabilities = c.reply;
    if (c.expected) {
      EXPECT_EQ(awaitTask(f.engine.capabilities()), *c.expected) << c.name;
    } else {
      EXPECT_ANY_THROW(awaitTask(f.engine.capabilities())) << c.name;
    }
  }
}

TEST(SubtitleAsrEngine, MalformedEventsPublishNothing) {
  EngineFixture f;
  QList<AsrEngineEvent> seen;
  f.engine.listen([&](const AsrEngineEvent &e) { seen.append(e); });
  QList<bool> answers;
  // Collects what the sender of each event is told, in the order of sending.
  auto answered = [&](bool ok) { answers.append(ok); };
  f.recogniser.sendEvent(EncodableMap{{"type", "segment"}, {"index", "one"}}, answered);
  f.recogniser.sendEvent(EncodableValue("not a map"), answered);
  f.recogniser.sendEvent(EncodableMap{{"type", "unknown"}}, answered);
  f.recogniser.sendEvent(EncodableMap{{"type", "segment"}, {"endMs", 5.9}}, answered);
  // Events and their answers pass through the event loop, so it has to run before the lists are
  // checked.
  testing::spinEventLoop(50);
  // The text index and the value that is no map are refused. An unknown type is acknowledged but
  // publishes nothing, so the one event seen is the fourth.
  EXPECT_EQ(answers, QList<bool>({false, false, true, true}));
  ASSERT_EQ(seen.size(), 1);
  const auto &segment = std::get<AsrSegmentEvent>(seen[0]);
  // Missing fields take defaults, here 0 for the start and an empty text, and the fractional end
  // of 5.9 is cut to 5.
  EXPECT_EQ(segment.startMs, 0);
  EXPECT_EQ(segment.endMs, 5);
  EXPECT_EQ(segment.text, QString());
}

TEST(SubtitleAsrEngine, WithoutANativeSideTheDeviceOffersNothing) {
  BinaryMessengerPair pair;
  SubtitleAsrEngine engine(pair.appSide());
  // With nobody answering the channel, asking for capabilities gives the defaults instead of an
  // error, whereas prepare and start below do throw.
  EXPECT_EQ(awaitTask(engine.capabilities()), AsrCapabilities{});
  try {
    awaitTask(engine.prepare(QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("t"), 2));
    ADD_FAILURE();
  } catch (const AsrEngineError &e) {
    EXPECT_EQ(e.code(), QStringLiteral("NOT_IMPLEMENTED"));
    EXPECT_EQ(e.message(), QStringLiteral("当前设备暂不支持AI识别中文字幕"));
  }
  EXPECT_THROW(awaitTask(engine.start(QStringLiteral("/v"), 0ms, 1000ms, {}, {})), AsrEngineError);
  // Cancelling and releasing must finish without an exception even here, so cleanup needs no check
  // for recognition support beforehand.
  awaitTask(engine.cancel());
  awaitTask(engine.release());
}

}  // namespace
}  // namespace ovra
