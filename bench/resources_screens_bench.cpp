// The cloud page over 10,000 stored resources (it lists the 50 newest), and the folder page of one resource
// with 10,000 files: first paint, one full scroll frame by frame (mean and worst frame), and the switches
// of the kind filter and the sort order, each with the paint that follows. The goal is no frame over 16 ms.

#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/import/resource_service_providers.h"
#include "app/resources/pages/cloud_page.h"
#include "app/resources/pages/resource_folder_page.h"
#include "app/resources/store/resource_file.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/container/feature_hooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
    const auto start = std::chrono::steady_clock::now();
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (took > longest_) {
      longest_ = took;
      longestType_ = event->type();
    }
    return handled;
  }
  void resetLongest() {
    longest_ = 0;
    longestType_ = QEvent::None;
  }
  double longest() const { return longest_; }
  QEvent::Type longestType() const { return longestType_; }

 private:
  int depth_ = 0;
  double longest_ = 0;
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
    ovra::featureHooks().watchCurrentUser = [](ovra::ServiceContainer &, std::function<void(const ovra::CurrentUserState &)> cb) {
      cb(ovra::CurrentUserState{ovra::UserPresence::signedIn, ovra::ShellUser{"u1", "u", ""}});
      return ovra::WatchHandle();
    };
    auto storage = std::make_shared<ovra::StorageService>([this] { return dir.path(); });
    storage->initialize();
    database = QCoro::waitFor(ovra::db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
    std::vector<ovra::db::ResourcesCompanion> rows;
    for (int i = 0; i < resources; ++i) rows.push_back(resourceOf(i, i == 0 ? files : 1 + i % 3).toCompanion());
    QCoro::waitFor(database->resourcesDao().insertResources(rows));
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
    container = ovra::createServiceContainer({ovra::appEnvironmentProvider.overrideWith(config),
                                              ovra::storageServiceProvider.overrideWith(storage),
                                              ovra::appDatabaseProvider.overrideWith(database),
                                              ovra::secureStoreProvider.overrideWith(store)});
  }
};

double ms(nanoseconds d) { return duration<double, std::milli>(d).count(); }

double uiThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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
  explicit FolderPage(ovra::ServiceContainer &container) : page(std::make_unique<ovra::ResourceFolderPage>(container, "r0")) {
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

}  // namespace
