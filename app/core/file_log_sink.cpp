/*
 * Records queue in memory on the thread that made the sink and are appended in batches to a file
 * named after the day. write() fills buffer_; a full buffer or the delay timer leads to
 * writeBatch(), which opens the day's file if needed, appends the formatted lines and rotates the
 * file once it is large enough. Opening a file also prunes older ones, and failed deletions are
 * retried on timers. finish() writes the last batch once, from the destructor or when the lifetime
 * object goes.
 */
#include "app/core/file_log_sink.h"

#include "app/core/log_redactor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace ovra {

namespace detail_file_log {

// The value of a data entry as the line shows it: texts bare, everything else as JSON writes it.
QString valueText(const JsonMap &value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  return QString::fromStdString(value.dump());
}

QString timeText(const Instant &time) {
  QString text = time.toLocal().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  const int micros = time.microsOfMilli();
  // Whole milliseconds stay at three decimals; 45 microseconds after .123 are padded to 045 and
  // give .123045.
  if (micros != 0) {
    text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  }
  return text;
}

}  // namespace detail_file_log

struct FileLogSink::PendingDelete {
  QString path;
  int attempt = 0;
  std::unique_ptr<Timer> timer;
};

FileLogSink::FileLogSink(DirectoryProvider directory, Clock &clock, TimerSource &timers, Settings settings)
    : directory_(std::move(directory)),
      clock_(clock),
      timers_(timers),
      settings_(std::move(settings)),
      context_(std::make_unique<QObject>()) {
  if (!settings_.removeFile) {
    settings_.removeFile = [](const QString &path, QString *error) {
      // QFile::remove unlinks a symbolic link itself, never its target.
      QFile file(path);
      if (file.remove() || !QFileInfo::exists(path)) {
        return true;
      }
      *error = file.errorString();
      return false;
    };
  }
  QObject *lifetime = settings_.lifetime ? settings_.lifetime : QCoreApplication::instance();
  if (lifetime) {
    // Direct: the application object goes on the thread that made the sink, and nothing turns after it.
    QObject::connect(
        lifetime, &QObject::destroyed, context_.get(), [this] { finish(); }, Qt::DirectConnection);
  }
}

FileLogSink::~FileLogSink() { finish(); }

void FileLogSink::finish() {
  // Runs on a second call too. Dropping the timer also breaks an ownership loop: the pending entry
  // holds the timer, whose callback holds the entry.
  for (const auto &pending : pendingDeletes_) {
    pending->timer.reset();  // its callback refers to this sink
  }
  // Set before the last batch goes out: write() refuses records from here on, while writeBatch()
  // does not look at the flag and still empties the queue.
  if (finished_.exchange(true)) {
    return;
  }
  try {
    writeBatch();
    close();
  } catch (...) {
  }
}

QString FileLogSink::formatLine(const LogRecord &record) {
  QString line = detail_file_log::timeText(record.time) + u' ' + label(record.level).leftJustified(5, u' ') +
                 QStringLiteral(" [") + record.tag + QStringLiteral("] ") + record.message;
  if (record.data.is_object() && !record.data.empty()) {
    QStringList parts;
    for (auto it = record.data.begin(); it != record.data.end(); ++it) {
      parts << QString::fromStdString(it.key()) + u'=' + detail_file_log::valueText(it.value());
    }
    line += QStringLiteral(" | ") + parts.join(QStringLiteral(", "));
  }
  if (record.error.isPresent()) {
    line += QStringLiteral(" | error=") + LogRedactor::redactText(record.error.text());
  }
  if (severity(record.level) >= severity(LogLevel::error) && !record.stackTrace.isEmpty()) {
    QString stack = record.stackTrace;
    // The end is trimmed because writeBatch() adds the newline that closes the record.
    while (!stack.isEmpty() && stack.back().isSpace()) {
      stack.chop(1);
    }
    line += u'\n' + stack;
  }
  return line;
}

QString FileLogSink::fileNameFor(const QDate &day) const {
  return settings_.prefix + u'-' + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

void FileLogSink::write(const LogRecord &record) {
  if (finished_) {
    return;
  }
  // The queued call is bound to context_, so Qt drops it if context_ is destroyed first; when it
  // does run, write() checks finished_ again.
  if (QThread::currentThread() != context_->thread()) {
    // Another thread logged: queue the record on the sink's own thread, which owns the file and timer.
    QMetaObject::invokeMethod(
        context_.get(), [this, record] { write(record); }, Qt::QueuedConnection);
    return;
  }
  buffer_.push_back(record);
  if (int(buffer_.size()) >= settings_.batchSize) {
    flush();
    return;
  }
  // Only the first queued record arms the timer. Later ones do not push it back, so a steady
  // trickle cannot delay the write.
  if (!timer_) {
    timer_ = timers_.singleShot(settings_.flushDelay, [this] { flush(); });
  }
}

void FileLogSink::flush() { writeBatch(); }

void FileLogSink::writeBatch() {
  if (timer_) {
    // The handle may be the one firing right now; Timer implementations allow that.
    timer_.reset();
  }
  if (buffer_.empty()) {
    return;
  }
  // Taken out of buffer_ before anything can throw: a failed batch is not tried again, and a
  // record logged meanwhile goes into the fresh buffer_, not the vector being read.
  std::vector<LogRecord> batch;
  batch.swap(buffer_);
  try {
    // The day is that of the writing, not of the record: one queued at 23:59:59 and written after
    // midnight goes into the new day's file.
    openForToday();
    QByteArray bytes;
    for (const LogRecord &record : batch) {
      const QString line = formatLine(record) + u'\n';
      bytes += line.toUtf8();
      // Adds UTF-16 units to the byte size that openForToday() started from: three Chinese
      // characters and the newline add 4, though they take 10 bytes in the file.
      sizeCounter_ += line.size();
    }
    if (file_->write(bytes) != bytes.size()) {
      throw std::runtime_error("log write failed");
    }
    file_->flush();
    // Checked after the write, so a batch stays in one file, which may pass the limit by part of
    // that batch.
    if (sizeCounter_ >= settings_.rotationSize) {
      rotate();
    }
  } catch (...) {
    // The batch is lost; the next one starts from the records queued since.
  }
}

void FileLogSink::openForToday() {
  const QDate today = clock_.nowLocal().date();
  if (file_ && openDay_ == today) {
    return;
  }
  close();
  const QString folder = directory_();
  if (!QDir().mkpath(folder)) {
    throw std::runtime_error("log folder unavailable");
  }
  const QString path = QDir(folder).filePath(fileNameFor(today));
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
    throw std::runtime_error("log file unavailable");
  }
  sizeCounter_ = file->size();
  file_ = std::move(file);
  openPath_ = path;
  openDay_ = today;
  // Comes after openPath_ is set, because prune() uses it to spare the open file.
  prune(folder);
}

void FileLogSink::close() {
  std::unique_ptr<QFile> file = std::move(file_);
  openPath_.reset();
  openDay_.reset();
  if (file) {
    file->flush();
    file->close();
  }
}

void FileLogSink::rotate() {
  // Copied first because close() clears openPath_.
  const std::optional<QString> path = openPath_;
  close();
  if (!path) {
    return;
  }
  // The rotated name still starts with the prefix, so prune() counts it among the files kept.
  const QString rotated = *path + u'.' + QString::number(clock_.nowMSecsSinceEpoch());
  if (QFileInfo::exists(*path)) {
    QFile::rename(*path, rotated);
  }
  sizeCounter_ = 0;
}

void FileLogSink::prune(const QString &folder) {
  try {
    const QString start = settings_.prefix + u'-';
    QFileInfoList files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (info.fileName().startsWith(start)) {
        files.push_back(info);
      }
    }
    // A file without a valid time counts as 0 and so sorts among the oldest.
    auto modified = [](const QFileInfo &info) {
      const QDateTime time = info.lastModified();
      return time.isValid() ? time.toMSecsSinceEpoch() : 0;
    };
    std::stable_sort(files.begin(), files.end(),
                     [&](const QFileInfo &a, const QFileInfo &b) { return modified(a) < modified(b); });
    const QString openAbsolute = openPath_ ? QFileInfo(*openPath_).absoluteFilePath() : QString();
    const bool openListed = std::any_of(files.begin(), files.end(),
                                        [&](const QFileInfo &info) { return info.absoluteFilePath() == openAbsolute; });
    const int extra = (openPath_ && !openListed) ? 1 : 0;
    // With 7 files listed, the open one among them, and 5 to keep, the 2 oldest others go. A
    // deletion is counted when it is started, even if it fails at first.
    int toDelete = int(files.size()) + extra - settings_.filesKept;
    for (const QFileInfo &info : files) {
      if (toDelete <= 0) {
        break;
      }
      if (info.absoluteFilePath() == openAbsolute) {
        continue;
      }
      deleteWithRetry(info.absoluteFilePath());
      --toDelete;
    }
  } catch (...) {
  }
}

void FileLogSink::deleteWithRetry(const QString &path) {
  // Four attempts, 0, 50, 150 and 400 ms apart (a file another process holds open may free up), all
  // on timers so the event loop never waits.
  static constexpr std::chrono::milliseconds kWaits[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(50),
                                                         std::chrono::milliseconds(150),
                                                         std::chrono::milliseconds(400)};
  auto pending = std::make_shared<PendingDelete>();
  pending->path = path;
  pendingDeletes_.push_back(pending);

  auto attempt = std::make_shared<std::function<void()>>();
  // A function that owned itself would never be freed, so it holds only a weak pointer. Between
  // tries the timer's callback is the one owner.
  std::weak_ptr<std::function<void()>> weakAttempt = attempt;
  *attempt = [this, pending, weakAttempt] {
    QString error;
    const bool removed = settings_.removeFile(pending->path, &error);
    ++pending->attempt;
    if (removed || pending->attempt >= 4) {
      if (!removed) {
        DeveloperLogSink::Entry entry;
        entry.name = QStringLiteral("FileLogSink");
        entry.level = DeveloperLogSink::entryLevel(LogLevel::warning);
        entry.time = clock_.now();
        entry.message = QStringLiteral("prune delete failed: ") + pending->path + QStringLiteral(" (") + error + u')';
        DeveloperLogSink::writeEntry(entry);
      }
      pendingDeletes_.remove(pending);
      pending->timer.reset();  // ends the chain: nothing refers to it any more
      return;
    }
    // The count was raised above, so the first failure waits kWaits[1], 50 ms, and the third waits
    // kWaits[3], 400 ms. The fourth try ends the chain either way.
    if (auto next = weakAttempt.lock()) {
      pending->timer = timers_.singleShot(kWaits[pending->attempt], [next] { (*next)(); });
    }
  };
  // The first attempt is immediate; the chain keeps itself alive through the timer's callback.
  (*attempt)();
}

}  // namespace ovra
