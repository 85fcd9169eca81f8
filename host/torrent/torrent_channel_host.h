#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "embedding/encodable_value.h"
#include "host/torrent/engine_types.h"

class QObject;

namespace ovra {

class BinaryMessenger;
class DownloadEngine;
class EventChannel;
class EventSink;
class MethodCall;
class MethodChannel;
class MethodResult;

// Serves the torrent method and event channels on the UI thread from the download engine's worker.
// Replies and events come back through a UI task queue that the window drains on kUiTaskMessage;
// the worker never waits for the UI thread.
class TorrentChannelHost {
 public:
  using UiTask = std::function<void()>;

  static std::unique_ptr<TorrentChannelHost> create(BinaryMessenger *messenger, QObject *window,
                                                    EngineOptions options = EngineOptions::production());
  TorrentChannelHost(BinaryMessenger *messenger, QObject *window, EngineOptions options);
  ~TorrentChannelHost();
  TorrentChannelHost(const TorrentChannelHost &) = delete;
  TorrentChannelHost &operator=(const TorrentChannelHost &) = delete;

  // UI thread.
  void registerChannels();
  void onMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result);
  void drainUiTasks();
  void shutdown();
  bool isRegistered() const { return registered_; }

  // Any thread.
  void postToUi(UiTask task);

 private:
  void deliverReply(const std::string &method, std::shared_ptr<MethodResult> result, EngineReply reply);
  static void sendReply(const std::string &method, MethodResult &result, EngineReply &reply);
  void deliverEvent(EngineMap event);
  static UiTask makeEventTask(std::shared_ptr<EventSink> sink, EncodableValue event);
  void onListen(std::unique_ptr<EventSink> sink);
  void onCancel();

  BinaryMessenger *messenger_;
  QObject *window_;
  EngineOptions options_;
  bool registered_ = false;
  std::unique_ptr<MethodChannel> methodChannel_;
  std::unique_ptr<EventChannel> eventChannel_;
  std::mutex sinkMutex_;
  std::shared_ptr<EventSink> eventSink_;
  std::unique_ptr<DownloadEngine> engine_;
  std::mutex uiMutex_;
  std::deque<UiTask> uiTasks_;
};

}  // namespace ovra
