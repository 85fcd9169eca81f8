// Task-table throughput through the app's database layer (real file, worker thread), and the delay
// between a committed write and the watched query's new result.
#include "app/data/app_database.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// Rows written by one insertAll call; the item counts and the id cycle of the latency benchmark
// depend on it too.
constexpr int kTaskRows = 10000;

// Creates the application on the first call and returns the same one afterwards. QCoreApplication
// keeps referring to argc and argv, so they are static and outlive this call. The object is never
// deleted, which keeps it out of static destruction at exit.
QCoreApplication &benchApp() {
  static int argc = 1;
  static char name[] = "data_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

// The directory is declared before the database, so it is created first and removed only after the
// database object is gone. The constructor waits for a trivial statement, so opening work that
// must precede the first job is finished before the caller starts its clock.
struct BenchStore {
  QTemporaryDir dir;
  std::unique_ptr<ovra::db::AppDatabase> db = ovra::db::AppDatabase::openExecutor(dir.path());
  BenchStore() {
    db->runBlocking([](ovra::db::Connection &c) { c.select(QStringLiteral("SELECT 1")); });
  }
};

// The id depends on i alone, so a second insertAll with another status targets the same rows. The
// engine id is i in hexadecimal, padded with zeros to 40 digits: 255 becomes 38 zeros and ff.
ovra::db::TasksCompanion benchTask(int i, const QString &status) {
  ovra::db::TasksCompanion t;
  t.id = QStringLiteral("task-%1").arg(i);
  t.resourceFileId = QStringLiteral("res_%1").arg(i);
  t.engineTaskId = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
  t.fileIndex = qint64{0};
  t.status = status;
  t.totalBytes = qint64{1} << 30;
  t.createdAt = QDateTime::currentDateTimeUtc();
  t.updatedAt = QDateTime::currentDateTimeUtc();
  return t;
}

// Writes all rows either as one job with one transaction or as one blocking job per row without an
// explicit transaction. The second way also pays for a hand-over to the worker and back for each
// row.
void insertAll(ovra::db::AppDatabase &db, const QString &status, bool oneTransaction) {
  const ovra::db::TasksTable *table = &db.tasks();
  if (oneTransaction) {
    db.runBlocking([table, status](ovra::db::Connection &c) {
      c.transaction([&](ovra::db::Connection &tx) {
        for (int i = 0; i < kTaskRows; ++i)
          tx.insert(*table, benchTask(i, status), ovra::db::InsertMode::UpsertOnPrimaryKey);
      });
    });
  } else {
    for (int i = 0; i < kTaskRows; ++i)
      db.runBlocking([table, status, i](ovra::db::Connection &c) {
        c.insert(*table, benchTask(i, status), ovra::db::InsertMode::UpsertOnPrimaryKey);
      });
  }
}

void BM_InsertTasks(benchmark::State &state) {
  benchApp();
  const bool oneTransaction = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    BenchStore store;
    state.ResumeTiming();
    insertAll(*store.db, QStringLiteral("waiting"), oneTransaction);
  }
  state.SetItemsProcessed(state.iterations() * kTaskRows);
  state.SetLabel(oneTransaction ? "one transaction" : "one statement each");
}
BENCHMARK(BM_InsertTasks)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fills the table untimed, then times the same ids again with a new status, so each upsert meets
// an existing row.
void BM_UpdateTasks(benchmark::State &state) {
  benchApp();
  const bool oneTransaction = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    BenchStore store;
    insertAll(*store.db, QStringLiteral("waiting"), true);
    state.ResumeTiming();
    insertAll(*store.db, QStringLiteral("downloading"), oneTransaction);
  }
  state.SetItemsProcessed(state.iterations() * kTaskRows);
  state.SetLabel(oneTransaction ? "one transaction" : "one statement each");
}
BENCHMARK(BM_UpdateTasks)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the start of a write job to the watched query's next change() on the UI thread.
void BM_WatchedQueryLatency(benchmark::State &state) {
  benchApp();
  BenchStore store;
  insertAll(*store.db, QStringLiteral("waiting"), true);
  auto *watch = store.db->watch<qint64>([](ovra::db::Connection &c) {
    return ovra::db::readInteger(
        c.select(QStringLiteral("SELECT count(*) FROM tasks WHERE status = 'downloading'")).front().at(0));
  });
  // The first result of the watch is waited for here, so that it cannot be taken for the answer to
  // the first write.
  int changes = 0;
  QObject::connect(watch, &ovra::db::QueryWatch::changed, [&] { ++changes; });
  while (changes == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const ovra::db::TasksTable *table = &store.db->tasks();
  int i = 0;
  for (auto _ : state) {
    // Read before the write is queued, so a change that arrives at any later moment ends the wait.
    const int before = changes;
    ovra::db::TasksCompanion update;
    update.status = QStringLiteral("downloading");
    const QString id = QStringLiteral("task-%1").arg(i++ % kTaskRows);
    // Captures by value, since run() hands the job over without blocking here.
    auto job = [table, update, id](ovra::db::Connection &c) {
      c.update(*table, update, QStringLiteral("id = ?"), {id});
    };
    auto write = store.db->run(job);
    while (changes == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Ends the connection while the counter its lambda refers to, and the store, still exist.
  delete watch;
}
BENCHMARK(BM_WatchedQueryLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
