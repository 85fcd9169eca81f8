/*
 * Bridges method calls and events between the app's messenger and a download engine. A call's
 * arguments are converted and queued with a callback; the engine's reply, like its events, becomes
 * a task in a mutex-guarded queue, and a posted Qt event prompts the window to run drainUiTasks.
 * registerChannels has to run before calls can be served, and shutdown undoes it in order:
 * handlers, sink, engine, channels, then whatever is still queued.
 */
#include "host/torrent/torrent_channel_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/channel_values.h"
#include "host/torrent/download_engine.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/ui_task_message.h"

namespace ovra {

std::unique_ptr<TorrentChannelHost> TorrentChannelHost::create(BinaryMessenger *messenger, QObject *window,
                                                               EngineOptions options) {
  return std::make_unique<TorrentChannelHost>(messenger, window, std::move(options));
}

TorrentChannelHost::TorrentChannelHost(BinaryMessenger *messenger, QObject *window, EngineOptions options)
    : messenger_(messenger), window_(window), options_(std::move(options)) {}

TorrentChannelHost::~TorrentChannelHost() { shutdown(); }

void TorrentChannelHost::registerChannels() {
  // A null messenger or window leaves the host unregistered and without an engine, so onMethodCall
  // answers with the engine-unavailable error.
  if (registered_ || !messenger_ || !window_) return;
  registered_ = true;
  const auto *codec = &StandardMethodCodec::instance();
  methodChannel_ = std::make_unique<MethodChannel>(messenger_, kTorrentMethodChannel, codec);
  methodChannel_->setMethodCallHandler(
      [this](const MethodCall &call, std::unique_ptr<MethodResult> result) { onMethodCall(call, std::move(result)); });
  eventChannel_ = std::make_unique<EventChannel>(messenger_, kTorrentEventChannel, codec);
  eventChannel_->setStreamHandler(std::make_unique<StreamHandlerFunctions>(
      [this](const EncodableValue *, std::unique_ptr<EventSink> sink) -> std::unique_ptr<StreamHandlerError> {
        onListen(std::move(sink));
        return nullptr;
      },
      [this](const EncodableValue *) -> std::unique_ptr<StreamHandlerError> {
        onCancel();
        return nullptr;
      }));
  engine_ = std::make_unique<DownloadEngine>([this](EngineMap event) { deliverEvent(std::move(event)); }, options_);
  engine_->start();
}

void TorrentChannelHost::onMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) {
  if (!engine_) {
    result->error(kErrEngineUnavailable, texts::kHostWithoutEngine);
    return;
  }
  EngineMap args;
  // Arguments that are not a map are ignored, and the engine gets an empty map.
  if (const auto *map = call.arguments().getIf<EncodableMap>()) {
    for (const auto &[key, value] : *map) args.emplace(key, toEngineValue(value));
  }
  // A UiTask is a std::function, which accepts only copyable captures, so the result needs shared
  // ownership to travel through the lambdas.
  std::shared_ptr<MethodResult> shared(std::move(result));
  const std::string method = call.methodName();
  engine_->enqueue(method, std::move(args),
                   [this, method, shared](EngineReply reply) { deliverReply(method, shared, std::move(reply)); });
}

void TorrentChannelHost::deliverReply(const std::string &method, std::shared_ptr<MethodResult> result,
                                      EngineReply reply) {
  postToUi(
      [method, result = std::move(result), reply = std::move(reply)]() mutable { sendReply(method, *result, reply); });
}

void TorrentChannelHost::sendReply(const std::string &method, MethodResult &result, EngineReply &reply) {
  if (reply.ok) {
    result.success(toEncodable(reply.value));
    return;
  }
  result.error(reply.code, reply.message,
               EncodableMap{{"method", method}, {"channel", std::string(kTorrentMethodChannel)}});
}

void TorrentChannelHost::deliverEvent(EngineMap event) {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(sinkMutex_);
    // The copy keeps the sink alive for the queued task even if onCancel clears the field
    // meanwhile. Without a listener the event is dropped.
    sink = eventSink_;
  }
  if (!sink) return;
  postToUi(makeEventTask(std::move(sink), toEncodable(EngineValue(std::move(event)))));
}

TorrentChannelHost::UiTask TorrentChannelHost::makeEventTask(std::shared_ptr<EventSink> sink, EncodableValue event) {
  return [sink = std::move(sink), event = std::move(event)] { sink->success(event); };
}

void TorrentChannelHost::postToUi(UiTask task) {
  {
    std::lock_guard lock(uiMutex_);
    uiTasks_.push_back(std::move(task));
  }
  // One event is posted per task, yet a single drain empties the queue: if three tasks are
  // waiting, the first event runs them all and the other two find nothing.
  if (window_) QCoreApplication::postEvent(window_, new QEvent(static_cast<QEvent::Type>(kUiTaskMessage)));
}

void TorrentChannelHost::drainUiTasks() {
  std::deque<UiTask> local;
  {
    std::lock_guard lock(uiMutex_);
    // Tasks run after the lock is released, so one may call postToUi without deadlocking; what it
    // adds waits for a later drain.
    local.swap(uiTasks_);
  }
  for (auto &task : local) task();
}

void TorrentChannelHost::onListen(std::unique_ptr<EventSink> sink) {
  std::shared_ptr<EventSink> shared(std::move(sink));
  std::lock_guard lock(sinkMutex_);
  eventSink_ = std::move(shared);
}

void TorrentChannelHost::onCancel() {
  std::lock_guard lock(sinkMutex_);
  eventSink_.reset();
}

void TorrentChannelHost::shutdown() {
  if (!registered_ && !engine_) return;
  registered_ = false;
  if (methodChannel_) methodChannel_->setMethodCallHandler({});
  if (eventChannel_) eventChannel_->setStreamHandler(nullptr);
  {
    // This lock must end before the engine stops: a worker inside deliverEvent may need the mutex
    // to finish, and stopping would then wait on it forever.
    std::lock_guard lock(sinkMutex_);
    eventSink_.reset();
  }
  if (engine_) {
    engine_->stop();
    engine_.reset();
  }
  methodChannel_.reset();
  eventChannel_.reset();
  // Emptied after the engine is gone, so replies queued while it was stopping are discarded too.
  std::deque<UiTask> dropped;
  {
    std::lock_guard lock(uiMutex_);
    dropped.swap(uiTasks_);
  }
  // Destroyed outside the lock: a dropped reply's result object may still log as it goes.
}

}  // namespace ovra
