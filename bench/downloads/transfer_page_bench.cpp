// transfer_page_bench [seconds]: the transfer page over 10,000 tasks of one user in a real database file.
// Prints: time from building the page to its first painted rows; resident memory after loading; then
// for each of two feeds of 1,000 progress changes a second (written to the database, so the watched
// list query re-runs; and handed to the page's model alone) the UI thread's busy share, its longest
// uninterrupted stretch of work and the list's paints a second.
#include "app/downloads/domain/tasks/task_repository.h"
#include "app/downloads/ui/transfer_page.h"
#include "app/downloads/ui/transfer_task_model.h"
#include "app/shell/ui/theme.h"
#include "support/fake_service/await_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kTasks = 10000;
constexpr int kChangesPerSecond = 1000;
constexpr int kBatchesPerSecond = 10;

qint64 residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Busy share and longest stretch of the UI thread: the time spent delivering top-level events (timers,
// queued signals from the database worker, paints, input), measured around QApplication::notify.
class MeasuredApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    // The database worker's events go through here too; only the UI thread's count.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    QElapsedTimer t;
    t.start();
    // Read before delivery: a deferred delete ends the receiver.
    const char *receiverClass = receiver->metaObject()->className();
    const int eventType = int(event->type());
    const qint64 cpuBefore = threadCpuNs();
    const bool handled = QApplication::notify(receiver, event);
    const qint64 ns = t.nsecsElapsed();
    const qint64 cpuNs = threadCpuNs() - cpuBefore;
    --depth_;
    busyNs_ += ns;
    if (ns > longestNs_) {
      longestNs_ = ns;
      longestWhat_ = QStringLiteral("%1 to %2").arg(eventType).arg(QString::fromLatin1(receiverClass));
    }
    longestCpuNs_ = std::max(longestCpuNs_, cpuNs);
    if (ns > 50'000'000) ++over50_;
    return handled;
  }
  void reset() {
    busyNs_ = 0;
    longestNs_ = 0;
    longestCpuNs_ = 0;
    over50_ = 0;
    wall_.restart();
  }
  double busyShare() const { return double(busyNs_) / double(std::max<qint64>(1, wall_.nsecsElapsed())); }
  double longestMs() const { return longestNs_ / 1e6; }
  // The same stretch counted in the UI thread's own processor time: on a shared, loaded machine the
  // wall time above also holds the time the thread waited for a processor.
  double longestCpuMs() const { return longestCpuNs_ / 1e6; }
  int stretchesOver50Ms() const { return over50_; }
  // The event type and receiver of the longest stretch.
  QString longestWhat() const { return longestWhat_; }

 private:
  static qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
  int depth_ = 0;
  QElapsedTimer wall_;
  qint64 busyNs_ = 0;
  qint64 longestNs_ = 0;
  qint64 longestCpuNs_ = 0;
  int over50_ = 0;
  QString longestWhat_;
};

class PaintCounter : public QObject {
 public:
  int paints = 0;
  qint64 firstPaintNs = -1;
  QElapsedTimer *clock = nullptr;
  const ovra::TransferTaskModel *model = nullptr;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      if (firstPaintNs < 0 && model && model->rowCount() > 0) firstPaintNs = clock->nsecsElapsed();
    }
    return false;
  }
};

// Runs the real event loop (so the dispatcher sleeps and wakes as in the app) for ms.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  MeasuredApp app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  QTemporaryDir dir;
  auto database = ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()));
  auto seed = [](ovra::db::Connection &c) {
    c.transaction([&](ovra::db::Connection &tx) {
      tx.execute(QStringLiteral("INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, "
                                "status, vault_flag, created_at, updated_at) VALUES ('r', 'u1', 'h', 'magnet:?xt=x', "
                                "'Pack', 0, ?, 'ready', 0, 1, 1)"),
                 {qint64(kTasks)});
      for (int n = 0; n < kTasks; ++n) {
        const QString file = QStringLiteral("r_%1").arg(n);
        tx.execute(
            QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, "
                           "media_type, created_at, updated_at) VALUES (?, 'r', ?, ?, ?, 1073741824, 'video', 1, 1)"),
            {file, qint64(n), QStringLiteral("Pack/Episode %1.mkv").arg(n), QStringLiteral("Episode %1.mkv").arg(n)});
        const QString status = n < 3000   ? QStringLiteral("downloading")
                               : n < 8000 ? QStringLiteral("waiting")
                                          : QStringLiteral("completed");
        tx.execute(
            QStringLiteral("INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, "
                           "file_index, status, total_bytes, speed, progress, created_at, updated_at, created_seq) "
                           "VALUES (?, 'u1', ?, 'r', 'h', ?, ?, 1073741824, 1000, 0.1, ?, ?, ?)"),
            {QStringLiteral("task-%1").arg(n), file, qint64(n), status, qint64(1000 + n), qint64(1000 + n), qint64(n)});
      }
    });
  };
  ovra::testing::awaitTask(database->run(seed));
  auto user = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("u1")); };
  auto tasks = std::make_shared<ovra::TaskRepository>(database, user);

  MeasuredApp &load = app;
  PaintCounter counter;
  QElapsedTimer clock;
  clock.start();
  const qint64 rssBefore = residentKiB();
  auto *page = new ovra::TransferPage(ovra::TransferPageActions{}, [] { return new QWidget; });
  page->resize(1360, 820);
  page->setUserState(ovra::TransferUserState::signedIn);
  counter.clock = &clock;
  counter.model = page->model();
  page->listView(ovra::TransferCategory::all)->viewport()->installEventFilter(&counter);
  page->show();
  QObject watchOwner;
  // The page's own feed: the list query's change chain, worked out on the database worker.
  auto *watch = ovra::testing::awaitTask(tasks->watchListChanges(&watchOwner));
  QObject::connect(watch, &ovra::db::QueryWatch::changed, page,
                   [page, watch] { page->applyListChanges(watch->current()); });
  if (watch->hasValue()) page->applyListChanges(watch->current());
  {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (counter.firstPaintNs >= 0 || clock.elapsed() > 60000) loop.quit();
    });
    poll.start(1);
    loop.exec();
  }
  std::printf("first painted rows: %.1f ms after building the page (%d rows)\n", counter.firstPaintNs / 1e6,
              page->model()->rowCount());
  spin(500);
  std::printf("resident memory after loading: %lld KiB (%lld KiB before the page)\n", residentKiB(), rssBefore);

  // Feed 1: progress written to the database in ten batches a second; the list stream re-runs.
  int round = 0;
  auto runFeed = [&](const char *name, std::function<void(int batch)> feed) {
    counter.paints = 0;
    load.reset();
    QTimer timer;
    timer.setInterval(1000 / kBatchesPerSecond);
    int batch = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { feed(batch++); });
    timer.start();
    spin(seconds * 1000);
    timer.stop();
    std::printf(
        "%s: UI busy %.1f %%, longest stretch %.1f ms (%.1f ms of its own processor time), "
        "%d stretches over 50 ms, list paints %.1f/s over %d s\n",
        name, load.busyShare() * 100, load.longestMs(), load.longestCpuMs(), load.stretchesOver50Ms(),
        counter.paints / double(seconds), seconds);
    std::printf("  longest: event %s\n", qPrintable(load.longestWhat()));
    ++round;
  };
  const int perBatch = kChangesPerSecond / kBatchesPerSecond;
  runFeed("database writes", [&](int batch) {
    const int first = (batch * perBatch) % kChangesPerSecond;  // the first 1,000 downloading rows, each once a second
    auto job = [first, perBatch, batch](ovra::db::Connection &c) {
      c.transaction([&](ovra::db::Connection &tx) {
        for (int i = 0; i < perBatch; ++i) {
          tx.execute(QStringLiteral("UPDATE tasks SET progress = ?, downloaded_bytes = ?, speed = ? WHERE id = ?"),
                     {0.1 + (batch % 800) / 1000.0, qint64(batch) * 1024, qint64(1000 + batch),
                      QStringLiteral("task-%1").arg(first + i)});
        }
      });
    };
    database->run(job);
  });
  std::vector<ovra::TaskListEntry> entries = page->model()->entries();
  runFeed("model alone", [&](int batch) {
    for (int i = 0; i < perBatch; ++i) {
      ovra::TaskListEntry &e = entries[std::size_t((batch * perBatch + i) % kChangesPerSecond)];
      e.task.progress = std::min(0.99, e.task.progress + 0.001);
      e.task.downloadedBytes += 4096;
    }
    page->setEntries(entries);
  });
  delete page;
  return 0;
}
