/*
 * Talks to the native speech recogniser over a method channel and turns the calls that come back
 * into typed events. A reply to a request tells only whether the native side took it. What a
 * recognition window yields arrives apart from that, as "event" calls that the channel handler
 * parses and hands to the registered listeners. start() joins the two paths: it listens, sends the
 * request, then waits until a done or error event settles its promise. After dispose() the
 * listeners are gone and later events reach nobody.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"

#include "app/subtitles_ai/domain/native_method_call.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <optional>
#include <stdexcept>

namespace ovra {

namespace {

// Folds "absent" and "present but null" into nullptr, so callers treat both alike. The pointer
// refers into the map and is valid only while that map lives.
const EncodableValue *findKey(const EncodableMap &map, const char *key) {
  const auto it = map.find(key);
  return it == map.end() || it->second.isNull() ? nullptr : &it->second;
}

// A number key: absent or null gives 0; anything but a number makes the event unreadable.
qint64 numberKey(const EncodableMap &map, const char *key) {
  const EncodableValue *value = findKey(map, key);
  if (value == nullptr) {
    return 0;
  }
  qint64 out = 0;
  if (!encodableNumber(*value, &out)) {
    throw std::invalid_argument(std::string("not a number: ") + key);
  }
  return out;
}

// The fallback stands in only for an absent or null key; a value that is present is converted,
// even if it is empty.
QString textKey(const EncodableMap &map, const char *key, const QString &fallback = {}) {
  const EncodableValue *value = findKey(map, key);
  return value == nullptr ? fallback : encodableText(*value);
}

// The event of an incoming "event" call; none for an unknown or missing type. Throws for a malformed one.
std::optional<AsrEngineEvent> parseEvent(const EncodableValue &arguments) {
  // Null arguments count as no event and are answered with success, whereas arguments of another
  // type than a map throw and are answered with an error.
  if (arguments.isNull()) {
    return std::nullopt;
  }
  const auto *map = arguments.getIf<EncodableMap>();
  if (map == nullptr) {
    throw std::invalid_argument("event arguments are not a map");
  }
  const QString type = textKey(*map, "type");
  if (type == QLatin1String("segment")) {
    // The number is read only for its check: an index that is not a number rejects the whole
    // event, although no event field keeps it. The same holds for "totalMs" below.
    numberKey(*map, "index");
    return AsrSegmentEvent{numberKey(*map, "startMs"), numberKey(*map, "endMs"), textKey(*map, "text"),
                           textKey(*map, "lang")};
  }
  if (type == QLatin1String("progress")) {
    numberKey(*map, "totalMs");
    return AsrProgressEvent{numberKey(*map, "processedMs")};
  }
  if (type == QLatin1String("done")) {
    return AsrDoneEvent{numberKey(*map, "segments"), numberKey(*map, "elapsedMs")};
  }
  if (type == QLatin1String("error")) {
    return AsrErrorEvent{textKey(*map, "code", QStringLiteral("ASR_INFERENCE_FAILED")),
                         textKey(*map, "message", QStringLiteral("识别失败"))};
  }
  return std::nullopt;
}

}  // namespace

// what_ is built from the members because the parameters have been moved from by then. This relies
// on code_ and message_ being declared before what_. Code "ASR_CANCELLED" with message "识别失败"
// gives "AsrEngineError(ASR_CANCELLED): 识别失败".
AsrEngineError::AsrEngineError(QString code, QString message)
    : code_(std::move(code)),
      message_(std::move(message)),
      what_(QStringLiteral("AsrEngineError(%1): %2").arg(code_, message_).toStdString()) {}

SubtitleAsrEngine::SubtitleAsrEngine(BinaryMessenger *messenger) : self_(std::make_shared<SubtitleAsrEngine *>(this)) {
  if (messenger == nullptr) {
    return;
  }
  channel_ = std::make_unique<MethodChannel>(messenger, kChannel, &StandardMethodCodec::instance());
  messengerAlive_ = messenger->liveness();
  // The handler holds only a weak handle, because the channel may call it after dispose() has
  // reset self_. The event is then still parsed and answered, but published to nobody.
  std::weak_ptr<SubtitleAsrEngine *> weak = self_;
  channel_->setMethodCallHandler([weak](const MethodCall &call, std::unique_ptr<MethodResult> result) {
    if (call.methodName() != "event") {
      result->success();
      return;
    }
    try {
      const std::optional<AsrEngineEvent> event = parseEvent(call.arguments());
      if (event) {
        if (auto self = weak.lock()) {
          (*self)->publish(*event);
        }
      }
      // The answer goes out after the listeners have run, so a standard exception thrown by a
      // listener is reported as INVALID_EVENT too, just like a malformed event.
      result->success();
    } catch (const std::exception &error) {
      result->error("INVALID_EVENT", error.what());
    }
  });
}

SubtitleAsrEngine::~SubtitleAsrEngine() { dispose(); }

// May be called explicitly and again by the destructor; the second call does nothing.
void SubtitleAsrEngine::dispose() {
  if (disposed_) {
    return;
  }
  disposed_ = true;
  if (channel_ && !messengerAlive_.expired()) {
    channel_->setMethodCallHandler({});
  }
  listeners_.clear();
  self_.reset();
}

// An id is handed out even after disposal, so a caller can pass it to unlisten() without a special
// case. Ids count up and are not reused.
int SubtitleAsrEngine::listen(EventListener listener) {
  const int id = nextListener_++;
  if (!disposed_) {
    listeners_.emplace(id, std::move(listener));
  }
  return id;
}

void SubtitleAsrEngine::unlisten(int id) { listeners_.erase(id); }

void SubtitleAsrEngine::publish(const AsrEngineEvent &event) {
  // A listener may unsubscribe itself while it runs.
  const auto snapshot = listeners_;
  for (const auto &[id, listener] : snapshot) {
    // The live map is asked again before each call: if listener 1 removes listener 2, then 2 is
    // skipped in this same round. One added during the round first hears the next event.
    if (listeners_.count(id) != 0) {
      listener(event);
    }
  }
}

QCoro::Task<AsrCapabilities> SubtitleAsrEngine::capabilities() {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "capabilities", EncodableValue());
  // No answer, an error reply and a null value all give the default, unsupported capabilities. A
  // reply of the wrong shape throws instead.
  if (reply.unanswered()) {
    co_return AsrCapabilities{};
  }
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("asr capabilities failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
    co_return AsrCapabilities{};
  }
  if (reply.value.isNull()) {
    co_return AsrCapabilities{};
  }
  const auto *map = reply.value.getIf<EncodableMap>();
  if (map == nullptr) {
    throw std::invalid_argument("capabilities reply is not a map");
  }
  AsrCapabilities caps;
  const EncodableValue *supported = findKey(*map, "supported");
  // Only a real boolean true counts; a number 1 leaves the device unsupported.
  caps.supported = supported != nullptr && supported->is<bool>() && supported->get<bool>();
  caps.totalRamMb = numberKey(*map, "totalRamMb");
  caps.sdkInt = numberKey(*map, "sdkInt");
  co_return caps;
}

// Shared path of prepare() and start(): every refusal becomes an AsrEngineError, and the value of
// a successful reply is ignored. The fallback text is used only when the native error has no
// message of its own.
QCoro::Task<> SubtitleAsrEngine::invoke(std::string method, EncodableValue arguments, QString fallback) {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), method, std::move(arguments));
  if (reply.unanswered()) {
    throw AsrEngineError(QStringLiteral("NOT_IMPLEMENTED"), QStringLiteral("当前设备暂不支持AI识别中文字幕"));
  }
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("asr ") + QString::fromStdString(method) + QStringLiteral(" failed"), {},
                    reply.code + QStringLiteral(": ") + reply.message);
    throw AsrEngineError(reply.code, reply.message.isEmpty() ? fallback : reply.message);
  }
}

QCoro::Task<> SubtitleAsrEngine::prepare(QString encoderPath, QString decoderPath, QString tokensPath, int numThreads,
                                         QString language) {
  EncodableMap args;
  args["encoderPath"] = encoderPath.toStdString();
  args["decoderPath"] = decoderPath.toStdString();
  args["tokensPath"] = tokensPath.toStdString();
  args["numThreads"] = int32_t(numThreads);
  // An empty language is left out of the arguments rather than sent as an empty string.
  if (!language.isEmpty()) {
    args["language"] = language.toStdString();
  }
  co_await invoke("prepare", EncodableValue(std::move(args)), QStringLiteral("识别模型加载失败"));
}

QCoro::Task<> SubtitleAsrEngine::start(QString mediaPath, std::chrono::milliseconds from, std::chrono::milliseconds to,
                                       std::function<void(const AsrProgressEvent &)> onProgress,
                                       std::function<void(const AsrSegmentEvent &)> onSegment) {
  // The window's outcome comes as events, which may arrive before the reply to "start": listen first.
  auto outcome = std::make_shared<std::optional<std::exception_ptr>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  // Events carry no window id, so this listener takes every event as its own; one window has to
  // end before the next is started. The shared pointers keep outcome and promise alive for as long
  // as the listener exists.
  const int id = listen([outcome, promise, onProgress, onSegment](const AsrEngineEvent &event) {
    if (const auto *segment = std::get_if<AsrSegmentEvent>(&event)) {
      if (onSegment) onSegment(*segment);
    } else if (const auto *progress = std::get_if<AsrProgressEvent>(&event)) {
      if (onProgress) onProgress(*progress);
    } else if (outcome->has_value()) {
      // The first outcome wins, which also keeps finish() from being called twice. An empty
      // optional means undecided, a null exception pointer means done, and any other pointer is
      // the failure.
      return;
    } else if (std::holds_alternative<AsrDoneEvent>(event)) {
      *outcome = std::exception_ptr();
      promise->finish();
    } else if (const auto *error = std::get_if<AsrErrorEvent>(&event)) {
      *outcome = std::make_exception_ptr(AsrEngineError(error->code, error->message));
      promise->finish();
    }
  });
  EncodableMap args;
  args["path"] = mediaPath.toStdString();
  args["fromMs"] = int64_t(from.count());
  args["toMs"] = int64_t(to.count());
  args["maxSpeechSec"] = 7.0;
  args["rollbackSec"] = 0.2;
  args["vadAsset"] = "asr/silero_vad.onnx";
  args["pinLanguageAfterSec"] = 5.0;
  std::exception_ptr failure;
  try {
    co_await invoke("start", EncodableValue(std::move(args)), QStringLiteral("识别启动失败"));
  } catch (...) {
    // Kept instead of thrown on, so that the listener is removed in one place on success and
    // failure alike.
    failure = std::current_exception();
  }
  if (!failure) {
    // If the done event came before the reply, the future is already finished and this wait ends
    // at once.
    co_await done;
    if (outcome->has_value()) {
      failure = **outcome;
    } else {
      // The stream closed (the client was disposed) before the window ended.
      failure = std::make_exception_ptr(AsrEngineError(QStringLiteral("ASR_CANCELLED"), QStringLiteral("识别失败")));
    }
  }
  unlisten(id);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Only sends the request: a start() in progress still ends through its own done or error event. A
// refusal is logged and not thrown.
QCoro::Task<> SubtitleAsrEngine::cancel() {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "cancel", EncodableValue());
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("asr cancel failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
  }
}

// Like cancel(), a refusal is logged only, so cleanup can go on after it.
QCoro::Task<> SubtitleAsrEngine::release() {
  const NativeReply reply = co_await callNativeMethod(channel_.get(), "release", EncodableValue());
  if (reply.kind == NativeReply::Kind::error) {
    logger_.warning(QStringLiteral("asr release failed"), {}, reply.code + QStringLiteral(": ") + reply.message);
  }
}

}  // namespace ovra
