/*
 * Plays the native side of two method channels, a speech recogniser and a translation engine. Each
 * object installs a handler, records every call it receives and answers from fields that a test
 * fills beforehand. The recogniser also sends events back over its own channel, and it sends them
 * before it answers the "start" or "cancel" call that caused them.
 */
#include "support/ai_native_sides/scripted_recogniser.h"

#include "embedding/method_result.h"

#include <algorithm>

namespace ovra::testing {

ScriptedRecogniser::ScriptedRecogniser(BinaryMessenger *hostSide)
    : channel_(hostSide, "com.tmlq.ovra/asr", &StandardMethodCodec::instance()) {
  channel_.setMethodCallHandler(
      [this](const MethodCall &call, std::unique_ptr<MethodResult> result) { handle(call, std::move(result)); });
}

// The handler captures this, so it must be removed before the object goes away.
ScriptedRecogniser::~ScriptedRecogniser() { channel_.setMethodCallHandler({}); }

// Calls are recorded before they are dispatched, so those answered with an error or as not
// implemented count too.
int ScriptedRecogniser::count(const std::string &method) const {
  return int(
      std::count_if(calls_.begin(), calls_.end(), [&](const MethodCall &c) { return c.methodName() == method; }));
}

// Folds the three possible outcomes into one flag: true for success, false for an error or a
// missing implementation. The callback may be empty.
void ScriptedRecogniser::sendEvent(EncodableValue arguments, std::function<void(bool)> answered) {
  auto result = std::make_unique<MethodResultFunctions>(
      [answered](const EncodableValue &) {
        if (answered) answered(true);
      },
      [answered](const std::string &, const std::string &, const EncodableValue &) {
        if (answered) answered(false);
      },
      [answered] {
        if (answered) answered(false);
      });
  channel_.invokeMethod("event", std::move(arguments), std::move(result));
}

void ScriptedRecogniser::handle(const MethodCall &call, std::unique_ptr<MethodResult> result) {
  calls_.push_back(call);
  const std::string &method = call.methodName();
  if (method == "capabilities") {
    result->success(capabilities);
  } else if (method == "prepare") {
    // Each call uses up one entry: with a single error queued, the first prepare fails and the
    // second succeeds.
    if (!prepareErrors.isEmpty()) {
      const auto [code, message] = prepareErrors.takeFirst();
      result->error(code, message);
    } else {
      result->success();
    }
  } else if (method == "start") {
    // Runs before the scripts are read, so the callback can still queue an error or events for
    // this very call.
    if (onStart) {
      onStart();
    }
    if (!startErrors.isEmpty()) {
      const auto [code, message] = startErrors.takeFirst();
      result->error(code, message);
      return;
    }
    // A scripted list replaces the generated events entirely; no progress or done event is added
    // to it.
    if (!scriptedEvents.isEmpty()) {
      for (const EncodableValue &event : scriptedEvents.takeFirst()) {
        sendEvent(event);
      }
      result->success();
      return;
    }
    const qint64 from = call.arguments()["fromMs"].integerValue();
    const qint64 to = call.arguments()["toMs"].integerValue();
    int sent = 0;
    for (const Segment &s : speech) {
      // Chosen by start time in a half-open range: with windows 0 to 1000 and 1000 to 2000, a
      // segment starting at 1000 is sent once, in the second. Its end may lie beyond the window.
      if (s.startMs >= from && s.startMs < to) {
        sendEvent(EncodableMap{{"type", "segment"},
                               {"index", sent++},
                               {"startMs", int64_t(s.startMs)},
                               {"endMs", int64_t(s.endMs)},
                               {"text", s.text.toStdString()},
                               {"lang", s.lang.toStdString()}});
      }
    }
    sendEvent(EncodableMap{{"type", "progress"}, {"processedMs", int64_t(to)}, {"totalMs", int64_t(to)}});
    // An error takes the place of "done", after the segments have gone out. The start call itself
    // still succeeds, so the failure shows only in the event.
    if (!errorEvents.isEmpty()) {
      const auto [code, message] = errorEvents.takeFirst();
      sendEvent(EncodableMap{{"type", "error"}, {"code", code}, {"message", message}});
    } else {
      sendEvent(EncodableMap{{"type", "done"}, {"segments", sent}, {"elapsedMs", 5}});
    }
    result->success();
  } else if (method == "cancel") {
    sendEvent(EncodableMap{{"type", "error"}, {"code", "ASR_CANCELLED"}, {"message", "已取消"}});
    result->success();
  } else if (method == "release") {
    result->success();
  } else {
    result->notImplemented();
  }
}

TableTranslationEngine::TableTranslationEngine(BinaryMessenger *hostSide)
    : channel_(hostSide, "qm/mt_engine", &StandardMethodCodec::instance()) {
  channel_.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
    calls_.push_back(call);
    const std::string &method = call.methodName();
    if (method == "loadModel" || method == "releaseModel") {
      result->success();
      return;
    }
    if (method != "translate") {
      result->notImplemented();
      return;
    }
    const auto *key = call.arguments()["key"].getIf<std::string>();
    const auto *batch = call.arguments()["batch"].getIf<EncodableList>();
    if (key == nullptr || batch == nullptr) {
      result->error("BAD_ARGS", "key and batch required");
      return;
    }
    // An unknown key yields an empty map, so each line is answered with an empty list.
    const auto &map = table[*key];
    EncodableList answer;
    for (const EncodableValue &line : *batch) {
      EncodableList out;
      for (const EncodableValue &id : line.get<EncodableList>()) {
        const auto it = map.find(id.integerValue());
        if (it != map.end()) {
          for (int64_t o : it->second) out.emplace_back(o);
        }
      }
      answer.emplace_back(std::move(out));
    }
    // Dropping comes before the extra lines are put in front, so those are never dropped. With
    // three lines, one dropped and one extra, the answer again has three entries, but each is
    // shifted by one.
    for (int i = 0; i < dropLast && !answer.empty(); ++i) {
      answer.pop_back();
    }
    answer.insert(answer.begin(), extraOutput.begin(), extraOutput.end());
    result->success(EncodableValue(std::move(answer)));
  });
}

TableTranslationEngine::~TableTranslationEngine() { channel_.setMethodCallHandler({}); }

int TableTranslationEngine::count(const std::string &method) const {
  return int(
      std::count_if(calls_.begin(), calls_.end(), [&](const MethodCall &c) { return c.methodName() == method; }));
}

}  // namespace ovra::testing
