#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"

#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

struct FileLogSinkSettings {
  QString prefix = QStringLiteral("app");
  qint64 rotationSize = 4 * 1024 * 1024;  // counted in UTF-16 code units of the lines written
  int filesKept = 5;
  std::chrono::milliseconds flushDelay{2000};
  int batchSize = 50;
  // Deletes one pruned file; gives false and the reason on failure. Tests replace it.
  std::function<bool(const QString &path, QString *error)> removeFile;
  // When this object is destroyed the sink writes what is queued, closes its file and takes no more
  // records; none: the application object at the sink's creation.
  QObject *lifetime = nullptr;
};

// The daily log file: one file a day in the logs folder (app-20261214.log), written in batches from the
// event loop, rotated past 4 MiB, at most five files kept. write() only queues; a batch is written when
// 50 records are queued or 2 s after the first queued one. Each batch ends with a flush to the OS, so
// a crash loses only queued records. A file that cannot be written drops its batch and never breaks
// logging.
//
// The logger's state is static and ends with the process, after the application object and after other
// statics the formatting of a line reads (the redaction patterns). So the sink's end is the application's:
// its last records are written when the application object goes, and records logged later (during the
// process's static teardown) reach the developer output only.
class FileLogSink final : public LogSink {
 public:
  // Gives the logs folder; may throw (before the storage folders exist), which drops the batch.
  using DirectoryProvider = std::function<QString()>;

  using Settings = FileLogSinkSettings;

  explicit FileLogSink(DirectoryProvider directory, Clock &clock = Clock::system(),
                       TimerSource &timers = TimerSource::system(), Settings settings = Settings());
  // Writes what is still queued, unless the sink has ended already (finish()).
  ~FileLogSink() override;

  void write(const LogRecord &record) override;
  // Writes the queued records now.
  void flush();

  // One record as its line(s), without the final "\n".
  static QString formatLine(const LogRecord &record);
  // app-20261214.log
  QString fileNameFor(const QDate &day) const;

  // State for tests.
  int queuedRecords() const { return int(buffer_.size()); }
  qint64 sizeCounter() const { return sizeCounter_; }
  std::optional<QString> openPath() const { return openPath_; }
  bool timerArmed() const { return timer_ && timer_->isActive(); }

 private:
  void writeBatch();
  // The end of the sink's lifetime object: the queue written, the file closed, later records dropped.
  void finish();
  void openForToday();
  void close();
  void rotate();
  void prune(const QString &folder);
  void deleteWithRetry(const QString &path);

  struct PendingDelete;

  DirectoryProvider directory_;
  Clock &clock_;
  TimerSource &timers_;
  Settings settings_;

  std::vector<LogRecord> buffer_;
  std::unique_ptr<Timer> timer_;
  std::unique_ptr<QFile> file_;
  std::optional<QString> openPath_;
  std::optional<QDate> openDay_;
  qint64 sizeCounter_ = 0;
  std::list<std::shared_ptr<PendingDelete>> pendingDeletes_;
  // Lives in the creating thread: records written from the database worker are handed over through it.
  std::unique_ptr<QObject> context_;
  // Read by write() on any thread.
  std::atomic<bool> finished_{false};
};

}  // namespace ovra
