#pragma once

#include "app/core/app_logger.h"
#include "embedding/encodable_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace ovra {

class BinaryMessenger;
class MethodChannel;
struct NativeReply;

struct AsrCapabilities {
  bool supported = false;
  qint64 totalRamMb = 0;
  qint64 sdkInt = 0;
  bool operator==(const AsrCapabilities &) const = default;
};

struct AsrSegmentEvent {
  qint64 startMs = 0;
  qint64 endMs = 0;
  QString text;
  QString lang;
};
struct AsrProgressEvent {
  qint64 processedMs = 0;
};
struct AsrDoneEvent {
  qint64 segments = 0;
  qint64 elapsedMs = 0;
};
struct AsrErrorEvent {
  QString code;
  QString message;
};
using AsrEngineEvent = std::variant<AsrSegmentEvent, AsrProgressEvent, AsrDoneEvent, AsrErrorEvent>;

// A failure of the recogniser or its channel.
class AsrEngineError final : public std::exception {
 public:
  AsrEngineError(QString code, QString message);
  const QString &code() const { return code_; }
  const QString &message() const { return message_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string what_;
};

// The client of the on-device speech recogniser behind the channel "com.tmlq.ovra/asr". Where no native
// side answers, the device does not offer recognition: capabilities are (false, 0, 0), prepare and start
// fail with "NOT_IMPLEMENTED", cancel and release do nothing.
class SubtitleAsrEngine {
 public:
  static constexpr const char *kChannel = "com.tmlq.ovra/asr";
  using EventListener = std::function<void(const AsrEngineEvent &)>;

  explicit SubtitleAsrEngine(BinaryMessenger *messenger);
  ~SubtitleAsrEngine();

  QCoro::Task<AsrCapabilities> capabilities();
  QCoro::Task<> prepare(QString encoderPath, QString decoderPath, QString tokensPath, int numThreads,
                        QString language = {});
  // Ends when the engine reports the window done; an error event or reply fails it.
  QCoro::Task<> start(QString mediaPath, std::chrono::milliseconds from, std::chrono::milliseconds to,
                      std::function<void(const AsrProgressEvent &)> onProgress,
                      std::function<void(const AsrSegmentEvent &)> onSegment);
  QCoro::Task<> cancel();
  QCoro::Task<> release();

  // Listeners of the event stream; events that arrive while nobody listens are dropped.
  int listen(EventListener listener);
  void unlisten(int id);
  // Unregisters the incoming-call handler and closes the stream.
  void dispose();

 private:
  QCoro::Task<> invoke(std::string method, EncodableValue arguments, QString fallback);
  void publish(const AsrEngineEvent &event);

  std::unique_ptr<MethodChannel> channel_;
  // A call that can no longer be answered ends once the messenger is gone, and the last holder of the
  // engine may be that call's caller: only a live messenger is told to drop the handler.
  std::weak_ptr<const void> messengerAlive_;
  std::map<int, EventListener> listeners_;
  int nextListener_ = 1;
  bool disposed_ = false;
  std::shared_ptr<SubtitleAsrEngine *> self_;
  AppLogger logger_{QStringLiteral("subtitle.asr.engine")};
};

}  // namespace ovra
