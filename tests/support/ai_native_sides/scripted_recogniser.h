#pragma once

#include "embedding/encodable_value.h"
#include "embedding/method_channel.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::testing {

// A stand-in for the device's speech recogniser on the host side of the messenger pair, speaking the
// real channel "com.tmlq.ovra/asr". A window's segments, progress and its done event are sent as
// "event" calls before the reply to "start", as a fast engine does.
class ScriptedRecogniser {
 public:
  struct Segment {
    qint64 startMs;
    qint64 endMs;
    QString text;
    QString lang;
  };

  explicit ScriptedRecogniser(BinaryMessenger *hostSide);
  ~ScriptedRecogniser();

  // What "capabilities" answers.
  EncodableValue capabilities = EncodableMap{{"supported", true}, {"totalRamMb", int64_t(8000)}, {"sdkInt", 33}};
  // The speech of the media: a window gets the segments that start inside it.
  QList<Segment> speech;
  // The next "start" calls answered with this error code instead (e.g. "ASR_BUSY").
  QList<std::pair<std::string, std::string>> startErrors;
  // The next "prepare" calls answered with this error.
  QList<std::pair<std::string, std::string>> prepareErrors;
  // Events sent for the next "start" instead of the speech (raw maps, in order).
  QList<QList<EncodableValue>> scriptedEvents;
  // Ends the window with this error event instead of done, for the next starts.
  QList<std::pair<std::string, std::string>> errorEvents;
  // Called as each "start" arrives, before anything is answered (a test moves its clock here).
  std::function<void()> onStart;

  const std::vector<MethodCall> &calls() const { return calls_; }
  int count(const std::string &method) const;
  // Sends one "event" call to the app and reports whether it was answered with success.
  void sendEvent(EncodableValue arguments, std::function<void(bool accepted)> answered = {});

 private:
  void handle(const MethodCall &call, std::unique_ptr<MethodResult> result);

  MethodChannel channel_;
  std::vector<MethodCall> calls_;
};

// A stand-in for the device's translation engine on "qm/mt_engine": each token id of a line is mapped
// through a table (an id missing from the table is dropped), and the answer holds one list per line.
class TableTranslationEngine {
 public:
  explicit TableTranslationEngine(BinaryMessenger *hostSide);
  ~TableTranslationEngine();

  // key (model language) → id → output ids
  std::map<std::string, std::map<int64_t, std::vector<int64_t>>> table;
  // Extra raw elements appended to every "translate" answer (to play malformed answers).
  EncodableList extraOutput;
  // Lines left out of the answer (the engine answers fewer lists), counted from the end.
  int dropLast = 0;

  const std::vector<MethodCall> &calls() const { return calls_; }
  int count(const std::string &method) const;

 private:
  MethodChannel channel_;
  std::vector<MethodCall> calls_;
};

}  // namespace ovra::testing
