#pragma once

#include "app/core/app_logger.h"
#include "app/player/domain/mpv/kernel_log_throttle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QTimer;

#include <qcoro/qcorotask.h>

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct mpv_handle;
struct mpv_event;

namespace ovra {

// A failed libmpv call: the library's error code and the name of what was asked.
class MpvError : public std::runtime_error {
 public:
  MpvError(int code, const QString &what);
  int code() const { return code_; }

 private:
  int code_;
};

// Our layer over one libmpv player. It lives on the UI thread: libmpv's wake-up callback only posts a
// drain to this object, which empties the event queue without blocking (mpv_wait_event with time-out 0)
// and turns each event into a signal. Commands run asynchronously and are awaited as tasks.
//
// The player starts idle and keeps the last frame at the end of a file (keep-open), so an ended file
// can be replayed by seeking. It reads no configuration file, runs no scripts and binds no keys: the app
// owns every input.
class MpvKernel : public QObject {
  Q_OBJECT

 public:
  using Options = std::vector<std::pair<QByteArray, QByteArray>>;

  // The fixed setup; extra options (a test's "ao=null") are applied after it and may replace a value.
  static Options defaultOptions();
  // The properties whose changes arrive as propertyChanged.
  static const std::vector<QByteArray> &observedProperties();

  explicit MpvKernel(const Options &extraOptions = {}, QObject *parent = nullptr);
  ~MpvKernel() override;

  // False when libmpv could not create or start a player; every call then fails.
  bool isValid() const { return handle_ != nullptr; }
  mpv_handle *handle() const { return handle_; }

  // The property's value without waiting for the playback core. An observed property gives the value its
  // change stream last delivered (none while a file is starting and has not reported it yet); any other
  // property is read synchronously, which waits for the core and is meant for its idle moments (start-up,
  // tests). An invalid QVariant when it has none.
  QVariant property(const char *name) const;
  // The property's current value read asynchronously: the core answers when it is free, and the UI thread
  // keeps running meanwhile. Throws MpvError when the property cannot be read.
  QCoro::Task<QVariant> readProperty(QByteArray name);
  // Runs a command; the value is the command's own result (loadfile gives its playlist entry).
  QCoro::Task<QVariant> command(QVariantList args);
  QCoro::Task<void> setProperty(QByteArray name, QVariant value);
  // Opens a media location (URI or path) in place of the current one, starting at startSeconds when
  // above 0, and completes once the file is loaded; a file that cannot be opened throws MpvError.
  QCoro::Task<void> loadFile(QString location, double startSeconds = 0);

  // The number of frames drawn into a view of this player; a view counts them.
  void noteFrameDrawn() { emit frameDrawn(); }

  // The video output exists only while a view holds a render context: without one libmpv fails the
  // whole file. A file opened before any view plays without its video track until a view attaches;
  // a view that goes away takes the video track with it first.
  void attachRenderContext();
  void detachRenderContext();

 signals:
  void propertyChanged(const QString &name, const QVariant &value);
  void fileLoaded();
  // mpv_end_file_reason and, for an error, the libmpv error code.
  void fileEnded(int reason, int error);
  // The kernel is playing again (or showing its paused frame) after an open or a seek.
  void playbackRestarted();
  void logLine(const QString &level, const QString &prefix, const QString &text);
  void frameDrawn();
  // Emitted first in the destructor: render contexts over this player must be freed now.
  void destroying();

 private:
  struct Pending {
    std::coroutine_handle<> waiter;
    bool done = false;
    int error = 0;
    QVariant result;
  };
  using PendingPtr = std::shared_ptr<Pending>;
  struct PendingAwaiter {
    PendingPtr pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
    // Nothing is returned: g++ 12 releases a shared_ptr handed out of await_resume once too often, so the
    // caller reads the awaiter's own pointer after the co_await.
    void await_resume() const noexcept {}
  };

  // A new reply slot; the request is made under its id, then its outcome awaited with awaitReply (which
  // drops the slot again when the request could not be made, rc < 0).
  PendingPtr startRequest(std::uint64_t &id);
  QCoro::Task<QVariant> awaitReply(std::uint64_t id, PendingPtr pending, int rc, QString what);
  static void onWakeup(void *self);
  void drain();
  void handleEvent(const mpv_event &event);
  // The answer to an awaited command or property call.
  void handleReply(const mpv_event &event);
  static void complete(const PendingPtr &pending, int error, QVariant result = {});
  void writeKernelLog(const std::vector<KernelLogThrottle::Entry> &entries);
  void flushKernelLog();

  mpv_handle *handle_ = nullptr;
  AppLogger logger_{QStringLiteral("player.windows")};
  KernelLogThrottle logThrottle_;
  QElapsedTimer logClock_;
  QTimer *logFlushTimer_ = nullptr;
  std::atomic<bool> drainQueued_{false};
  std::uint64_t nextReplyId_ = 1;
  std::unordered_map<std::uint64_t, PendingPtr> replies_;
  // The last value each observed property reported; a property not yet reported has no entry.
  std::unordered_map<std::string, QVariant> observedValues_;
  // Opens waiting for their playlist entry to load or end.
  std::unordered_map<qint64, PendingPtr> loads_;
  std::unordered_map<qint64, int> loadOutcomes_;  // 1 loaded, else the libmpv error of its end
  qint64 currentEntry_ = -1;
  bool usesRenderApi_ = false;
  bool hasRenderContext_ = false;
  bool videoDeferred_ = false;
  bool fileLoaded_ = false;
};

}  // namespace ovra
