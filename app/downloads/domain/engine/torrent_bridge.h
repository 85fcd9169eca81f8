#pragma once
// The raw layer to the host's torrent engine: one method call with a map of named arguments, answered
// as a map, and the engine's event channel as a broadcast of maps. Every platform failure becomes a
// NativeError.

#include "app/core/app_error.h"
#include "app/core/app_logger.h"
#include "app/core/json_qt.h"
#include "embedding/torrent_protocol.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class BinaryMessenger;
class EncodableValue;
class EventChannel;
class EventSubscription;
class MethodChannel;

// The NativeError of a platform error answered by the engine's method channel.
AppErrorPtr mapTorrentChannelError(const QString &code, const QString &message, const JsonMap &details,
                                   const QString &method, const QString &stackTrace = {});

JsonMap jsonFromEncodable(const EncodableValue &value);
EncodableValue encodableFromJson(const JsonMap &value);

class TorrentBridge {
 public:
  using EventFn = std::function<void(const JsonMap &event)>;
  using ErrorFn = std::function<void(const AppErrorPtr &error)>;

  // A listener's handle; destroying it stops the delivery to that listener.
  class Listening {
   public:
    ~Listening();
    Listening(const Listening &) = delete;
    Listening &operator=(const Listening &) = delete;

   private:
    friend class TorrentBridge;
    Listening(std::weak_ptr<TorrentBridge *> bridge, quint64 id) : bridge_(std::move(bridge)), id_(id) {}
    std::weak_ptr<TorrentBridge *> bridge_;
    quint64 id_;
  };

  // messenger: the app's side of the connection to the host; null answers every call as unavailable.
  explicit TorrentBridge(BinaryMessenger *messenger);
  ~TorrentBridge();
  TorrentBridge(const TorrentBridge &) = delete;
  TorrentBridge &operator=(const TorrentBridge &) = delete;

  // The reply as a map (anything else as an empty map); raises a NativeError on any failure. Null
  // arguments send none.
  QCoro::Task<JsonMap> invoke(QString method, JsonMap arguments = JsonMap());

  // Each listener gets the events that arrive while it listens (nothing is buffered). The channel is
  // listened to while at least one listener exists. Events that are not maps arrive as empty maps.
  std::unique_ptr<Listening> listen(EventFn onEvent, ErrorFn onError = {});

 private:
  struct Listener {
    quint64 id;
    EventFn onEvent;
    ErrorFn onError;
  };
  void removeListener(quint64 id);
  void deliver(const JsonMap &event);
  void deliverError(const AppErrorPtr &error);

  BinaryMessenger *messenger_;
  std::unique_ptr<MethodChannel> methods_;
  std::unique_ptr<EventChannel> events_;
  std::unique_ptr<EventSubscription> subscription_;
  std::vector<Listener> listeners_;
  quint64 nextListenerId_ = 1;
  std::shared_ptr<TorrentBridge *> self_;
  AppLogger logger_{QStringLiteral("torrent.bridge")};
};

}  // namespace ovra
