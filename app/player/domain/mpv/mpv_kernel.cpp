#include "app/player/domain/mpv/mpv_kernel.h"

#include "app/player/domain/mpv/mpv_library.h"
#include "app/player/domain/mpv/mpv_node.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <mpv/client.h>

#include <clocale>

namespace ovra {

namespace {

// Observed properties that belong to the loaded file rather than to the player.
constexpr const char *kFileScopedProperties[] = {
    "paused-for-cache", "eof-reached", "time-pos", "duration", "demuxer-cache-time", "width",
    "height",           "track-list",  "sid",      "sub-text"};

// The library calls of this file, resolved once when the first kernel starts (mpv_library.h).
struct KernelCalls {
  OVRA_MPV_ENTRY(mpv_error_string);
  OVRA_MPV_ENTRY(mpv_create);
  OVRA_MPV_ENTRY(mpv_set_option_string);
  OVRA_MPV_ENTRY(mpv_initialize);
  OVRA_MPV_ENTRY(mpv_terminate_destroy);
  OVRA_MPV_ENTRY(mpv_request_log_messages);
  OVRA_MPV_ENTRY(mpv_observe_property);
  OVRA_MPV_ENTRY(mpv_set_wakeup_callback);
  OVRA_MPV_ENTRY(mpv_wait_event);
  OVRA_MPV_ENTRY(mpv_set_property_string);
  OVRA_MPV_ENTRY(mpv_get_property);
  OVRA_MPV_ENTRY(mpv_free_node_contents);
  OVRA_MPV_ENTRY(mpv_command_node_async);
  OVRA_MPV_ENTRY(mpv_set_property_async);
  OVRA_MPV_ENTRY(mpv_get_property_async);
};

const KernelCalls &kernelCalls() {
  static const KernelCalls calls;
  return calls;
}

QString kernelErrorText(int code) {
  const auto describe = kernelCalls().mpv_error_string;
  return describe ? QString::fromUtf8(describe(code)) : QString::number(code);
}

}  // namespace

MpvError::MpvError(int code, const QString &what)
    : std::runtime_error((what + QStringLiteral(": ") + kernelErrorText(code)).toStdString()), code_(code) {}

MpvKernel::Options MpvKernel::defaultOptions() {
  return {
      {"title", "Orvane"},
      {"demuxer-max-bytes", "33554432"},
      {"demuxer-max-back-bytes", "33554432"},
      {"demuxer-lavf-o", "protocol_whitelist=[udp,rtp,tcp,tls,data,file,http,https,crypto]"},
      {"osc", "no"},
      // The view draws the selected track's text itself from "sub-text", which still updates.
      {"sub-visibility", "no"},
      {"vo", "libmpv"},
      {"hwdec", "no"},
      // Without it an ended file unloads: no ended state and nothing to replay.
      {"keep-open", "yes"},
      {"idle", "yes"},
      // The pause flag would otherwise carry over to the next file, which must start playing on its own.
      {"reset-on-next-file", "pause"},
      {"sub-auto", "no"},
      {"audio-display", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"volume-max", "100"},
      // A machine without a usable sound device (none fitted, the server down, a headset just unplugged)
      // still shows the video, silently, instead of failing the whole file.
      {"audio-fallback-to-null", "yes"},
      {"terminal", "no"},
  };
}

const std::vector<QByteArray> &MpvKernel::observedProperties() {
  static const std::vector<QByteArray> names{
      "pause", "paused-for-cache", "eof-reached", "time-pos", "duration", "demuxer-cache-time",
      "width", "height",           "track-list",  "sid",      "sub-text", "volume"};
  return names;
}

MpvKernel::MpvKernel(const Options &extraOptions, QObject *parent) : QObject(parent) {
  // libmpv refuses to start when the numeric locale is not "C" (a Chinese locale has another decimal
  // point rule); Qt sets the user's locale when the application starts, so this must follow it.
  std::setlocale(LC_NUMERIC, "C");
  handle_ = mpv_library::available() ? kernelCalls().mpv_create() : nullptr;
  if (!handle_) {
    logger_.warning(QStringLiteral("playback kernel could not be created"));
    return;
  }
  Options options = defaultOptions();
  options.insert(options.end(), extraOptions.begin(), extraOptions.end());
  for (const auto &[name, value] : options) {
    if (name == "vo") {
      usesRenderApi_ = value == "libmpv";
    }
    const int rc = kernelCalls().mpv_set_option_string(handle_, name.constData(), value.constData());
    if (rc < 0) {
      logger_.warning(QStringLiteral("playback kernel option rejected"),
                      {{"option", QString::fromUtf8(name)}, {"error", kernelErrorText(rc)}});
    }
  }
  if (kernelCalls().mpv_initialize(handle_) < 0) {
    logger_.warning(QStringLiteral("playback kernel could not be started"));
    kernelCalls().mpv_terminate_destroy(handle_);
    handle_ = nullptr;
    return;
  }
  // Errors only: below that a stalled read of a partly downloaded file reports every retry.
  kernelCalls().mpv_request_log_messages(handle_, "error");
  logClock_.start();
  logFlushTimer_ = new QTimer(this);
  logFlushTimer_->setSingleShot(true);
  logFlushTimer_->setInterval(int(logThrottle_.windowMs()));
  connect(logFlushTimer_, &QTimer::timeout, this, &MpvKernel::flushKernelLog);
  for (const QByteArray &name : observedProperties()) {
    kernelCalls().mpv_observe_property(handle_, 0, name.constData(), MPV_FORMAT_NODE);
  }
  kernelCalls().mpv_set_wakeup_callback(handle_, &MpvKernel::onWakeup, this);
}

MpvKernel::~MpvKernel() {
  emit destroying();
  writeKernelLog(logThrottle_.flush(logClock_.isValid() ? logClock_.elapsed() : 0, true));
  if (handle_) {
    kernelCalls().mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    kernelCalls().mpv_terminate_destroy(handle_);
    handle_ = nullptr;
  }
  // Tasks still waiting for a reply fail on a later turn of the event loop, not here: resuming them now
  // would run their callers while the owner of this player is being torn down. Their callers check
  // that their owners are alive after every wait.
  std::vector<PendingPtr> waiting;
  for (auto &[id, pending] : replies_) {
    waiting.push_back(pending);
  }
  for (auto &[entry, pending] : loads_) {
    waiting.push_back(pending);
  }
  if (!waiting.empty() && QCoreApplication::instance()) {
    QTimer::singleShot(0, QCoreApplication::instance(), [waiting] {
      for (const PendingPtr &pending : waiting) {
        complete(pending, MPV_ERROR_UNINITIALIZED);
      }
    });
  }
}

void MpvKernel::onWakeup(void *self) {
  // Runs on a libmpv thread: only post; the drain runs on the UI thread.
  auto *kernel = static_cast<MpvKernel *>(self);
  if (!kernel->drainQueued_.exchange(true)) {
    QMetaObject::invokeMethod(kernel, &MpvKernel::drain, Qt::QueuedConnection);
  }
}

void MpvKernel::drain() {
  drainQueued_.store(false);
  QPointer<MpvKernel> alive(this);
  while (alive && handle_) {
    const mpv_event *event = kernelCalls().mpv_wait_event(handle_, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) {
      break;
    }
    handleEvent(*event);
  }
}

void MpvKernel::complete(const PendingPtr &pending, int error, QVariant result) {
  if (pending->done) {
    return;
  }
  pending->done = true;
  pending->error = error;
  pending->result = std::move(result);
  if (pending->waiter) {
    auto waiter = std::exchange(pending->waiter, nullptr);
    waiter.resume();
  }
}

void MpvKernel::handleReply(const mpv_event &event) {
  const auto found = replies_.find(event.reply_userdata);
  if (found == replies_.end()) {
    return;
  }
  PendingPtr pending = found->second;
  replies_.erase(found);
  QVariant result;
  if (event.event_id == MPV_EVENT_COMMAND_REPLY && event.error >= 0 && event.data) {
    result = fromMpvNode(static_cast<const mpv_event_command *>(event.data)->result);
  } else if (event.event_id == MPV_EVENT_GET_PROPERTY_REPLY && event.error >= 0 && event.data) {
    const auto *reply = static_cast<const mpv_event_property *>(event.data);
    if (reply->format == MPV_FORMAT_NODE && reply->data) {
      result = fromMpvNode(*static_cast<const mpv_node *>(reply->data));
    }
  }
  complete(pending, event.error, std::move(result));
}

void MpvKernel::handleEvent(const mpv_event &event) {
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto *change = static_cast<const mpv_event_property *>(event.data);
      QVariant value;
      if (change->format == MPV_FORMAT_NODE && change->data) {
        value = fromMpvNode(*static_cast<const mpv_node *>(change->data));
      }
      observedValues_[change->name] = value;
      emit propertyChanged(QString::fromUtf8(change->name), value);
      break;
    }
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY:
      handleReply(event);
      break;
    case MPV_EVENT_START_FILE:
      currentEntry_ = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
      // The new file has reported nothing yet: what the last file reported must not pass for its values.
      for (const char *name : kFileScopedProperties) {
        if (const auto found = observedValues_.find(name); found != observedValues_.end()) {
          found->second = QVariant();
        }
      }
      // Outcomes nobody awaited (a later end of a loaded file) are forgotten once they are old.
      std::erase_if(loadOutcomes_, [this](const auto &entry) { return entry.first < currentEntry_ - 16; });
      break;
    case MPV_EVENT_FILE_LOADED: {
      loadOutcomes_[currentEntry_] = 1;
      fileLoaded_ = true;
      if (videoDeferred_ && hasRenderContext_) {
        videoDeferred_ = false;
        kernelCalls().mpv_set_property_string(handle_, "vid", "auto");
      }
      emit fileLoaded();
      if (const auto found = loads_.find(currentEntry_); found != loads_.end()) {
        PendingPtr pending = found->second;
        loads_.erase(found);
        complete(pending, 0);
      }
      break;
    }
    case MPV_EVENT_END_FILE: {
      fileLoaded_ = false;
      const auto *end = static_cast<const mpv_event_end_file *>(event.data);
      const int error = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : MPV_ERROR_LOADING_FAILED;
      loadOutcomes_.try_emplace(end->playlist_entry_id, error);
      if (const auto found = loads_.find(end->playlist_entry_id); found != loads_.end()) {
        PendingPtr pending = found->second;
        loads_.erase(found);
        complete(pending, error);
      }
      emit fileEnded(int(end->reason), end->error);
      break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
      emit playbackRestarted();
      break;
    case MPV_EVENT_LOG_MESSAGE: {
      const auto *message = static_cast<const mpv_event_log_message *>(event.data);
      const QString text = QString::fromUtf8(message->text).trimmed();
      // A partly downloaded file makes the demuxer report errors all the time: they are only logged, and
      // repeats are summed up so a tight loop cannot flood the log.
      KernelLogLine line{QString::fromUtf8(message->level), QString::fromUtf8(message->prefix), text};
      writeKernelLog(logThrottle_.offer(line, logClock_.elapsed()));
      if (logFlushTimer_ && logThrottle_.hasPending() && !logFlushTimer_->isActive()) logFlushTimer_->start();
      emit logLine(line.level, line.prefix, line.text);
      break;
    }
    default:
      break;
  }
}

void MpvKernel::writeKernelLog(const std::vector<KernelLogThrottle::Entry> &entries) {
  for (const KernelLogThrottle::Entry &entry : entries) {
    LogData data{{"level", entry.line.level}, {"prefix", entry.line.prefix}, {"text", entry.line.text}};
    if (entry.repeats == 0) {
      logger_.info(QStringLiteral("playback kernel message"), data);
    } else {
      data["repeats"] = entry.repeats;
      logger_.info(QStringLiteral("playback kernel message repeated %1 times").arg(entry.repeats), data);
    }
  }
}

void MpvKernel::flushKernelLog() {
  writeKernelLog(logThrottle_.flush(logClock_.elapsed()));
  if (logThrottle_.hasPending()) logFlushTimer_->start();
}

void MpvKernel::attachRenderContext() {
  hasRenderContext_ = true;
  if (videoDeferred_ && fileLoaded_ && handle_) {
    videoDeferred_ = false;
    kernelCalls().mpv_set_property_string(handle_, "vid", "auto");
  }
}

void MpvKernel::detachRenderContext() {
  hasRenderContext_ = false;
  if (fileLoaded_ && handle_ && usesRenderApi_) {
    // Synchronous: the video output must be gone before the render context is freed.
    kernelCalls().mpv_set_property_string(handle_, "vid", "no");
    videoDeferred_ = true;
  }
}

QVariant MpvKernel::property(const char *name) const {
  if (!handle_) {
    return {};
  }
  // A synchronous read waits until the core is free, which takes hundreds of milliseconds while a file
  // starts its decoders: the UI thread would freeze and draw no frame meanwhile.
  if (const auto found = observedValues_.find(name); found != observedValues_.end()) {
    return found->second;
  }
  mpv_node node;
  if (kernelCalls().mpv_get_property(handle_, name, MPV_FORMAT_NODE, &node) < 0) {
    return {};
  }
  QVariant value = fromMpvNode(node);
  kernelCalls().mpv_free_node_contents(&node);
  return value;
}

MpvKernel::PendingPtr MpvKernel::startRequest(std::uint64_t &id) {
  id = nextReplyId_++;
  auto pending = std::make_shared<Pending>();
  replies_.emplace(id, pending);
  return pending;
}

QCoro::Task<QVariant> MpvKernel::awaitReply(std::uint64_t id, PendingPtr pending, int rc, QString what) {
  if (rc < 0) {
    replies_.erase(id);
    throw MpvError(rc, what);
  }
  // Named first: g++ 12 mishandles an aggregate temporary inside a co_await expression.
  PendingAwaiter awaiter{std::move(pending)};
  co_await awaiter;
  const PendingPtr &done = awaiter.pending;
  if (done->error < 0) {
    throw MpvError(done->error, what);
  }
  co_return QVariant(done->result);
}

QCoro::Task<QVariant> MpvKernel::command(QVariantList args) {
  const QString what = args.isEmpty() ? QString() : args.first().toString();
  if (!handle_) {
    throw MpvError(MPV_ERROR_UNINITIALIZED, what);
  }
  std::uint64_t id = 0;
  PendingPtr pending = startRequest(id);
  mpv_node node = toMpvNode(args);
  const int rc = kernelCalls().mpv_command_node_async(handle_, id, &node);
  freeMpvNode(node);
  auto reply = awaitReply(id, std::move(pending), rc, what);
  QVariant result = co_await std::move(reply);
  co_return result;
}

QCoro::Task<void> MpvKernel::setProperty(QByteArray name, QVariant value) {
  const QString what = QString::fromUtf8(name);
  if (!handle_) {
    throw MpvError(MPV_ERROR_UNINITIALIZED, what);
  }
  std::uint64_t id = 0;
  PendingPtr pending = startRequest(id);
  mpv_node node = toMpvNode(value);
  const int rc = kernelCalls().mpv_set_property_async(handle_, id, name.constData(), MPV_FORMAT_NODE, &node);
  freeMpvNode(node);
  auto reply = awaitReply(id, std::move(pending), rc, what);
  co_await std::move(reply);
}

QCoro::Task<QVariant> MpvKernel::readProperty(QByteArray name) {
  const QString what = QString::fromUtf8(name);
  if (!handle_) {
    throw MpvError(MPV_ERROR_UNINITIALIZED, what);
  }
  std::uint64_t id = 0;
  PendingPtr pending = startRequest(id);
  const int rc = kernelCalls().mpv_get_property_async(handle_, id, name.constData(), MPV_FORMAT_NODE);
  auto reply = awaitReply(id, std::move(pending), rc, what);
  QVariant result = co_await std::move(reply);
  co_return result;
}

QCoro::Task<void> MpvKernel::loadFile(QString location, double startSeconds) {
  // Subtitles stay off until the app selects one; the choice is made per file, so an earlier file's
  // selection never carries over.
  QString fileOptions = QStringLiteral("sid=no");
  videoDeferred_ = usesRenderApi_ && !hasRenderContext_;
  if (videoDeferred_) {
    fileOptions += QStringLiteral(",vid=no");
  }
  if (startSeconds > 0) {
    fileOptions += QStringLiteral(",start=%1").arg(startSeconds, 0, 'f', 3);
  }
  // A stream (the engine's local stream of a file still downloading) otherwise starts playing on its
  // first frame and stops again at once while the next bytes come: it starts once a second is buffered.
  if (location.startsWith(QLatin1String("http://")) || location.startsWith(QLatin1String("https://"))) {
    fileOptions += QStringLiteral(",cache-pause-initial=yes");
  }
  QVariantList args{QStringLiteral("loadfile"), location, QStringLiteral("replace"), fileOptions};
  QPointer<MpvKernel> alive(this);
  auto loading = command(std::move(args));
  const QVariant reply = co_await std::move(loading);
  if (!alive) {
    throw MpvError(MPV_ERROR_UNINITIALIZED, QStringLiteral("loadfile"));
  }
  const qint64 entry = reply.toMap().value(QStringLiteral("playlist_entry_id"), qint64(-1)).toLongLong();
  int outcome = 0;
  if (const auto known = loadOutcomes_.find(entry); known != loadOutcomes_.end()) {
    outcome = known->second;
  } else {
    auto pending = std::make_shared<Pending>();
    loads_[entry] = pending;
    PendingAwaiter awaiter{pending};
    co_await awaiter;
    const PendingPtr &done = awaiter.pending;
    outcome = done->error == 0 ? 1 : done->error;
  }
  if (alive) {
    loadOutcomes_.erase(entry);
  }
  if (outcome != 1) {
    throw MpvError(outcome, QStringLiteral("loadfile"));
  }
}

}  // namespace ovra
