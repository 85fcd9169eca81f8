// The cloud page over 10,000 stored resources (it lists the 50 newest), and the folder page of one resource
// with 10,000 files: first paint, one full scroll frame by frame (mean and worst frame), and the switches
// of the kind filter and the sort order, each with the paint that follows. Then both pages open over
// 10,000 tasks while 1,000 task progress changes a second are written to the database: the UI thread's
// busy share and its longest event. The goal is no frame over 16 ms.

#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"
#include "app/data/core_providers.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_file.h"
#include "app/resources/resources_module.h"
#include "app/resources/ui/cloud_page.h"
#include "app/resources/ui/resource_folder_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "support/fake_service/await_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using namespace std::chrono;

// Times every outermost event the UI thread handles: a posted coroutine resume, a timer, a layout request
// or a paint each blocks the thread once, and the longest of them is the longest frame a user would see.
class FrameTimingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    // Objects on other threads (the database worker's) get their events there: those are no UI frames.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const QEvent::Type type = event->type();  // read before delivery: a deferred delete ends the event's receiver
    const double cpuStart = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    busy_ += took;
    if (took > longest_) {
      longest_ = took;
      longestCpu_ = threadCpuMs() - cpuStart;
      longestType_ = type;
    }
    return handled;
  }
  void resetLongest() {
    longest_ = 0;
    longestCpu_ = 0;
    busy_ = 0;
    longestType_ = QEvent::None;
  }
  double longest() const { return longest_; }
  // The UI thread's own processor time in the longest event: on a loaded machine the wall time above also
  // holds the time the thread waited for a core.
  double longestCpu() const { return longestCpu_; }
  double busy() const { return busy_; }
  QEvent::Type longestType() const { return longestType_; }

  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  }

 private:
  int depth_ = 0;
  double longest_ = 0;
  double longestCpu_ = 0;
  double busy_ = 0;
  QEvent::Type longestType_ = QEvent::None;
};

FrameTimingApp &screensBenchApp() {
  static int argc = 1;
  static char name[] = "resources_screens_bench";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static FrameTimingApp *app = new FrameTimingApp(argc, argv);
  return *app;
}

template <class Pred>
void settle(Pred pred) {
  QElapsedTimer timer;
  timer.start();
  while (!pred() && timer.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

ovra::Resource resourceOf(int n, int files) {
  ovra::Resource r;
  r.id = QStringLiteral("r%1").arg(n);
  r.userId = QStringLiteral("u1");
  r.infoHash = QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
  r.magnet = QStringLiteral("magnet:?xt=urn:btih:") + r.infoHash;
  r.name = QStringLiteral("资源 %1 合集").arg(n);
  r.totalSize = qint64(files) * 1'000'000;
  r.fileCount = files;
  r.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  r.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC);
  return r;
}

// A container over a fresh database holding `resources` resources (the first one with `files` files).
struct Fixture {
  QTemporaryDir dir;
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::ServiceContainer> container;

  Fixture(int resources, int files) {
    ovra::featureHooks() = ovra::FeatureHooks();
    ovra::installResourceHooks(ovra::featureHooks());
    ovra::featureHooks().watchCurrentUser = [](ovra::ServiceContainer &,
                                               std::function<void(const ovra::CurrentUserState &)> cb) {
      cb(ovra::CurrentUserState{ovra::UserPresence::signedIn, ovra::ShellUser{"u1", "u", ""}});
      return ovra::WatchHandle();
    };
    auto storage = std::make_shared<ovra::StorageService>([this] { return dir.path(); });
    storage->initialize();
    database = QCoro::waitFor(ovra::db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
    std::vector<ovra::db::ResourcesDao::MergedResource> rows;
    for (int i = 0; i < resources; ++i) rows.push_back({resourceOf(i, i == 0 ? files : 1 + i % 3).toCompanion(), {}});
    QCoro::waitFor(database->resourcesDao().insertMergedResources(rows));
    std::vector<ovra::db::ResourceFilesCompanion> fileRows;
    static const char *kinds[] = {"mkv", "mp3", "jpg", "srt", "txt", "zip", "bin"};
    for (int i = 0; i < files; ++i) {
      const QString path = QStringLiteral("dir%1/file %2.%3").arg(i % 17).arg(i).arg(QString::fromLatin1(kinds[i % 7]));
      fileRows.push_back(ovra::ResourceFile::forTorrentFile("r0", i, path, 1000 + (i * 7919) % 100000, std::nullopt)
                             .toCompanion(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)));
    }
    if (!fileRows.empty()) QCoro::waitFor(database->resourcesDao().insertResourceFiles(fileRows));
    auto secrets = std::make_shared<ovra::MemorySecureStore>();
    QCoro::waitFor(secrets->write(QString::fromLatin1(ovra::SessionStore::kCurrentUserIdKey), QStringLiteral("u1")));
    std::shared_ptr<ovra::SecureStore> store = secrets;
    ovra::AppConfig config;
    config.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
    config.clientVersion = QStringLiteral("1.0.0+1");
    container = ovra::createServiceContainer(
        {ovra::appEnvironmentProvider.overrideWith(config), ovra::storageServiceProvider.overrideWith(storage),
         ovra::appDatabaseProvider.overrideWith(database), ovra::secureStoreProvider.overrideWith(store)});
  }
};

double ms(nanoseconds d) { return duration<double, std::milli>(d).count(); }

double uiThreadCpuMs() { return FrameTimingApp::threadCpuMs(); }

void cloudPageFirstPaint(benchmark::State &state) {
  screensBenchApp();
  Fixture fixture(10000, 0);
  for (auto _ : state) {
    const auto start = steady_clock::now();
    auto page = std::make_unique<ovra::CloudPage>(*fixture.container);
    page->resize(1000, 820);
    page->show();
    settle([&] { return page->model().rowCount() > 0; });
    page->grab();
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
  }
}
BENCHMARK(cloudPageFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct FolderPage {
  std::unique_ptr<ovra::ResourceFolderPage> page;
  explicit FolderPage(ovra::ServiceContainer &container)
      : page(std::make_unique<ovra::ResourceFolderPage>(container, "r0")) {
    page->resize(1000, 820);
    page->show();
    settle([&] { return page->fileList() != nullptr && page->selection().model().rowCount() > 0; });
    QApplication::processEvents();  // the first show's posted layout and deletes
  }
  // One frame: everything the view shows, painted.
  double frame() {
    const auto start = steady_clock::now();
    page->fileList()->viewport()->repaint();
    return ms(steady_clock::now() - start);
  }
};

// From building the page to its first painted rows. Besides the time to first paint it reports the longest
// single step the UI thread took on the way (building the page, any event it handled while the folder
// loaded, the first paint): the database read runs on its worker and never counts as a frame. The first
// page of the process also pays for loading fonts and icons once; its build is reported on its own.
void folderPageFirstPaint(benchmark::State &state) {
  FrameTimingApp &app = screensBenchApp();
  Fixture fixture(1, 10000);
  double worstFrame = 0, worstBuild = 0, worstPaint = 0, worstEvent = 0, coldBuild = -1;
  int worstEventType = 0;
  for (auto _ : state) {
    const auto start = steady_clock::now();
    app.resetLongest();
    auto page = std::make_unique<ovra::ResourceFolderPage>(*fixture.container, "r0");
    page->resize(1000, 820);
    page->show();
    const double build = ms(steady_clock::now() - start);
    settle([&] { return page->fileList() != nullptr && page->selection().model().rowCount() > 0; });
    QApplication::processEvents();  // the posted layout of the list that just arrived
    const auto paintStart = steady_clock::now();
    page->fileList()->viewport()->repaint();
    const double paint = ms(steady_clock::now() - paintStart);
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    if (coldBuild < 0) {
      coldBuild = build;
    } else {
      worstBuild = std::max(worstBuild, build);
    }
    worstPaint = std::max(worstPaint, paint);
    if (app.longest() > worstEvent) {
      worstEvent = app.longest();
      worstEventType = int(app.longestType());
    }
    worstFrame = std::max({worstFrame, worstBuild, paint, app.longest()});
    page.reset();
    QApplication::processEvents();  // the page's deferred deletes stay out of the next load
  }
  state.counters["worst_frame_ms"] = worstFrame;
  state.counters["cold_build_ms"] = coldBuild;
  state.counters["build_ms"] = worstBuild;
  state.counters["first_rows_paint_ms"] = worstPaint;
  state.counters["worst_event_ms"] = worstEvent;
  state.counters["worst_event_type"] = worstEventType;
}
BENCHMARK(folderPageFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void folderPageFullScroll(benchmark::State &state) {
  screensBenchApp();
  Fixture fixture(1, 10000);
  FolderPage folder(*fixture.container);
  QScrollBar *bar = folder.page->fileList()->verticalScrollBar();
  double worst = 0, total = 0;
  double worstCpu = 0, worstCpuFrame = 0;
  int frames = 0, worstAt = -1, slowFrames = 0;
  for (auto _ : state) {
    bar->setValue(bar->minimum());
    // A frame every 600 pixels (a fast fling at 60 frames per second) from top to bottom.
    for (int at = bar->minimum(); at <= bar->maximum(); at += 600) {
      bar->setValue(at);
      const double cpuStart = uiThreadCpuMs();
      const auto start = steady_clock::now();
      QApplication::processEvents();
      const double f = ms(steady_clock::now() - start) + folder.frame();
      const double cpu = uiThreadCpuMs() - cpuStart;
      if (f > worst) {
        worstAt = frames;
        worstCpu = cpu;
      }
      worstCpuFrame = std::max(worstCpuFrame, cpu);
      worst = std::max(worst, f);
      if (f > 16) ++slowFrames;
      total += f;
      ++frames;
    }
  }
  state.counters["frames"] = frames;
  state.counters["mean_frame_ms"] = total / std::max(1, frames);
  state.counters["worst_frame_ms"] = worst;
  // Which frame of the scroll it was, and how many frames went over 16 ms.
  state.counters["worst_frame_at"] = worstAt;
  state.counters["slow_frames"] = slowFrames;
  // The UI thread's own CPU time in that frame, and the most CPU any frame took: a slow frame that used
  // little CPU was the thread waiting for a core, not work of ours.
  state.counters["worst_frame_cpu_ms"] = worstCpu;
  state.counters["max_frame_cpu_ms"] = worstCpuFrame;
}
BENCHMARK(folderPageFullScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

void folderPageSwitches(benchmark::State &state) {
  screensBenchApp();
  Fixture fixture(1, 10000);
  FolderPage folder(*fixture.container);
  double worstFilter = 0, worstSort = 0;
  int step = 0;
  for (auto _ : state) {
    const auto start = steady_clock::now();
    if (step % 2 == 0) {
      folder.page->selection().setKindFilter(step % 4 == 0 ? 1 : 0);
    } else {
      folder.page->selection().setSortOrder(step % 4 == 1 ? ovra::folderrules::FileSortOrder::size
                                                          : ovra::folderrules::FileSortOrder::type);
    }
    // The work the switch posted (the view's delayed layout, the chrome's relayout) belongs to its frame.
    QApplication::processEvents();
    const double f = ms(steady_clock::now() - start) + folder.frame();
    (step % 2 == 0 ? worstFilter : worstSort) = std::max(step % 2 == 0 ? worstFilter : worstSort, f);
    state.SetIterationTime(f / 1000.0);
    ++step;
  }
  state.counters["worst_filter_ms"] = worstFilter;
  state.counters["worst_sort_ms"] = worstSort;
}
BENCHMARK(folderPageSwitches)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// One task per resource file of the store, "task-0" on the newest file: the 3,000 newest are downloading
// (so the cloud page's 50 newest resources are among them), the next 5,000 waiting and the rest completed.
// Every resource without files gets one first.
void seedTasks(ovra::db::AppDatabase &database) {
  auto seed = [](ovra::db::Connection &c) {
    c.transaction([](ovra::db::Connection &tx) {
      tx.execute(QStringLiteral(
          "INSERT INTO resource_files (id, resource_id, file_index, path, name, size, media_type, created_at, "
          "updated_at) SELECT 'f-' || r.id, r.id, 0, r.name || '.mkv', r.name || '.mkv', 1000000, 'video', 1, 1 "
          "FROM resources r WHERE r.id NOT IN (SELECT resource_id FROM resource_files)"));
      tx.execute(QStringLiteral(
          "INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, file_index, status, "
          "total_bytes, speed, progress, created_at, updated_at, created_seq) "
          "SELECT 'task-' || k, 'u1', id, resource_id, 'h-' || resource_id, file_index, "
          "CASE WHEN k < 3000 THEN 'downloading' WHEN k < 8000 THEN 'waiting' ELSE 'completed' END, "
          "1000000, 1000, 0.1, 1000 + seq, 1000 + seq, seq "
          "FROM (SELECT f.*, f.rowid AS seq, m.top - f.rowid AS k FROM resource_files f, "
          "(SELECT MAX(rowid) AS top FROM resource_files) m)"));
    });
  };
  ovra::testing::awaitTask(database.run(seed), 60000);
}

// Progress of the first 1,000 downloading tasks written in ten batches a second, each task once a second,
// for OVRA_BENCH_WRITE_SECONDS (10 by default); the page follows the watched task list meanwhile.
// Reports the UI thread's busy share and longest event, and the machine's load average while it ran.
void runTaskWrites(benchmark::State &state, ovra::db::AppDatabase &database, QAbstractItemModel &model) {
  FrameTimingApp &app = screensBenchApp();
  const int seconds = std::max(1, qEnvironmentVariableIntValue("OVRA_BENCH_WRITE_SECONDS") > 0
                                      ? qEnvironmentVariableIntValue("OVRA_BENCH_WRITE_SECONDS")
                                      : 10);
  int rowChanges = 0, resets = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++rowChanges; });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  for (auto _ : state) {
    QApplication::processEvents();
    app.resetLongest();
    const auto start = steady_clock::now();
    int batch = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const int current = batch++;
      const int first = (current * 100) % 1000;
      auto job = [first, current](ovra::db::Connection &c) {
        c.transaction([&](ovra::db::Connection &tx) {
          for (int i = 0; i < 100; ++i) {
            tx.execute(QStringLiteral("UPDATE tasks SET progress = ?, downloaded_bytes = ?, speed = ? WHERE id = ?"),
                       {0.1 + (current % 800) / 1000.0, qint64(current) * 1024, qint64(1000 + current),
                        QStringLiteral("task-%1").arg(first + i)});
          }
        });
      };
      database.run(job);
    });
    timer.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    timer.stop();
    const double wall = ms(steady_clock::now() - start);
    state.SetIterationTime(wall / 1000.0);
    state.counters["ui_busy_pct"] = app.busy() / wall * 100;
    state.counters["worst_event_ms"] = app.longest();
    state.counters["worst_event_cpu_ms"] = app.longestCpu();
    state.counters["worst_event_type"] = int(app.longestType());
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["loadavg_1m"] = load[0];
  state.counters["row_changes"] = rowChanges;
  state.counters["resets"] = resets;
}

void cloudPageTaskWrites(benchmark::State &state) {
  screensBenchApp();
  Fixture fixture(10000, 0);
  seedTasks(*fixture.database);
  auto page = std::make_unique<ovra::CloudPage>(*fixture.container);
  page->resize(1000, 820);
  page->show();
  settle([&] { return page->model().rowCount() > 0 && page->model().summaryOf(QStringLiteral("r9999")).has_value(); });
  runTaskWrites(state, *fixture.database, page->model());
}
BENCHMARK(cloudPageTaskWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void folderPageTaskWrites(benchmark::State &state) {
  screensBenchApp();
  Fixture fixture(1, 10000);
  seedTasks(*fixture.database);
  FolderPage folder(*fixture.container);
  ovra::ResourceFileListModel &model = folder.page->selection().model();
  settle([&] { return model.fileAt(1) && model.taskOf(*model.fileAt(1)).has_value(); });
  runTaskWrites(state, *fixture.database, model);
}
BENCHMARK(folderPageTaskWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
