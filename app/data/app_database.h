#pragma once
// The app's one SQLite store ("ovra.sqlite" in the db folder). One connection on one worker thread;
// UI-thread code awaits its replies:
//
//   auto db = co_await AppDatabase::open(storage.databaseDirectory());
//   auto query = [id](Connection& c) { return c.selectRows<TaskRow>(sql, {id}); };
//   auto rows = co_await db->run(query);
//   auto writes = [](Connection& c) { ... several statements, all or none ... };
//   co_await db->transaction(writes);
//   auto* watch = db->watch<QMap<QString, QString>>(query, this);  // connect to watch->changed()
//
// Tables and data-access objects are members built on first use and kept.

#include "app/data/connection.h"
#include "app/data/core_bridge.h"
#include "app/data/db_worker.h"
#include "app/data/watched_query.h"

#include "app/data/tables/ad_events_table.h"
#include "app/data/tables/ad_reward_grants_table.h"
#include "app/data/tables/analytics_event_properties_table.h"
#include "app/data/tables/analytics_events_table.h"
#include "app/data/tables/capacity_snapshot_table.h"
#include "app/data/tables/configs_table.h"
#include "app/data/tables/devices_table.h"
#include "app/data/tables/invites_table.h"
#include "app/data/tables/local_files_table.h"
#include "app/data/tables/local_settings_table.h"
#include "app/data/tables/membership_snapshot_table.h"
#include "app/data/tables/messages_table.h"
#include "app/data/tables/resource_files_table.h"
#include "app/data/tables/resources_table.h"
#include "app/data/tables/subtitle_cache_table.h"
#include "app/data/tables/tasks_table.h"
#include "app/data/tables/users_table.h"
#include "app/data/tables/vault_items_table.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <memory>

namespace ovra::db {

// Awaits a job's outcome on the calling (UI) thread and re-throws the job's failure there.
template <class R>
QCoro::Task<R> awaitOutcome(QFuture<std::shared_ptr<Outcome<R>>> future) {
  std::shared_ptr<Outcome<R>> out = co_await future;
  if (out->error) std::rethrow_exception(out->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out->value);
}

class UsersDao;
class ResourcesDao;
class TasksDao;
class LocalFilesDao;
class MembershipDao;
class InvitesDao;
class ConfigsDao;
class AdEventsDao;
class AdRewardGrantsDao;
class LocalSettingsDao;
class VaultItemsDao;
class AnalyticsDao;
class MessagesDao;

class AppDatabase : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSchemaVersion = 11;
  static constexpr const char *kFileName = "ovra.sqlite";
  static constexpr const char *kLegacyFileName = "quillmere.sqlite";

  ~AppDatabase() override;

  // Moves a legacy file, then opens (creating or upgrading) the store; resolves after migrations ran.
  static QCoro::Task<std::shared_ptr<AppDatabase>> open(QString directory);
  // The one-time move of "quillmere.sqlite" (and its companions) to "ovra.sqlite". Synchronous.
  static void renameLegacyFile(const QString &directory);
  // The lazily opened worker for "ovra.sqlite" in the directory (nothing is opened yet).
  static std::unique_ptr<AppDatabase> openExecutor(const QString &directory);

  // Runs `job(Connection&)` on the worker and returns its result; its exception is re-thrown here.
  // The job is queued at once, not when the task is first awaited.
  //
  // The job must be a named object (or a plain function): GCC 12 copies a lambda temporary of a
  // co_await expression bitwise and destroys its captures twice. So write
  //   auto job = [id](Connection& c) { ... };
  //   co_await db.run(job);
  // The lvalue-only parameter turns the unsafe form into a compile error.
  template <class F>
  auto run(F &job) -> QCoro::Task<std::invoke_result_t<F &, Connection &>> {
    using R = std::invoke_result_t<F &, Connection &>;
    return awaitOutcome<R>(worker_->submit<R>(std::decay_t<F>(job)));
  }
  template <class R>
  QCoro::Task<R> run(R (*job)(Connection &)) {
    return awaitOutcome<R>(worker_->submit<R>(job));
  }
  // As run(), inside one transaction (joined when the job itself opens nested ones).
  template <class F>
  auto transaction(F &job) -> QCoro::Task<std::invoke_result_t<F &, Connection &>> {
    using R = std::invoke_result_t<F &, Connection &>;
    auto wrapped = [body = std::decay_t<F>(job)](Connection &c) mutable { return c.transaction(body); };
    return awaitOutcome<R>(worker_->submit<R>(std::move(wrapped)));
  }
  // Blocks the caller until the worker ran `fn` (start-up checks and tests only; never on a page).
  template <class F>
  auto runBlocking(F &&fn) {
    return worker_->runBlocking(std::forward<F>(fn));
  }
  // A watched query, owned by `parent` (or by the caller when parent is null).
  template <class T>
  WatchedQuery<T> *watch(typename WatchedQuery<T>::Query query, QObject *parent = nullptr) {
    auto *w = new WatchedQuery<T>(this, std::move(query), parent);
    w->rerun();
    return w;
  }

  // Deletes one user's rows of the account, rights, message, reward, invite, device and analytics
  // tables in one transaction.
  QCoro::Task<void> purgeUserData(QString userId);
  static void deleteUserRows(Connection &c, const QString &userId);
  // The first statement of the open ("SELECT 1"): it runs after the open callbacks.
  static void checkQuery(Connection &c);

  // Open callbacks (run on the worker, on the connection being opened).
  void onCreate(Connection &c);
  void onUpgrade(Connection &c, int from, int to);
  void beforeOpen(Connection &c);
  void ensureIndexes(Connection &c);
  static void renameTableIfPresent(Connection &c, const QString &oldName, const QString &newName);
  bool duplicateTaskIndexUnavailable() const { return duplicateTaskIndexFlag_.load(); }
  QString filePath() const { return path_; }

  // Tables, in the order of the table list.
  UsersTable &users();
  DevicesTable &devices();
  ResourcesTable &resources();
  ResourceFilesTable &resourceFiles();
  TasksTable &tasks();
  LocalFilesTable &localFiles();
  MembershipSnapshotTable &membershipSnapshot();
  CapacitySnapshotTable &capacitySnapshot();
  InvitesTable &invites();
  AdEventsTable &adEvents();
  AdRewardGrantsTable &adRewardGrants();
  ConfigsTable &configs();
  SubtitleCacheTable &subtitleCache();
  LocalSettingsTable &localSettings();
  VaultItemsTable &vaultItems();
  AnalyticsEventsTable &analyticsEvents();
  AnalyticsEventPropertiesTable &analyticsEventProperties();
  MessagesTable &messages();

  // Data-access objects.
  UsersDao &usersDao();
  ResourcesDao &resourcesDao();
  TasksDao &tasksDao();
  LocalFilesDao &localFilesDao();
  MembershipDao &membershipDao();
  InvitesDao &invitesDao();
  ConfigsDao &configsDao();
  AdEventsDao &adEventsDao();
  AdRewardGrantsDao &adRewardGrantsDao();
  LocalSettingsDao &localSettingsDao();
  VaultItemsDao &vaultItemsDao();
  AnalyticsDao &analyticsDao();
  MessagesDao &messagesDao();

  DbWorker &worker() { return *worker_; }

 private:
  explicit AppDatabase(QString path);
  void runOpenCallbacks(Connection &c);
  void onTablesChanged(const QSet<QString> &tables);
  void addWatch(QueryWatch *w) { watches_.push_back(w); }
  void removeWatch(QueryWatch *w) { std::erase(watches_, w); }
  friend class QueryWatch;

  QString path_;
  std::unique_ptr<DbWorker> worker_;
  std::atomic<bool> duplicateTaskIndexFlag_{false};
  std::vector<QueryWatch *> watches_;
  struct Members;
  std::unique_ptr<Members> members_;
};

template <class T>
void WatchedQuery<T>::rerun() {
  if (!db_) return;  // the database is gone
  if (running_) {
    dirty_ = true;
    return;
  }
  running_ = true;
  using Result = std::pair<T, QSet<QString>>;
  auto future = db_->worker().template submit<Result>([query = query_](Connection &c) {
    c.beginReadTracking();
    try {
      T value = query(c);
      return Result(std::move(value), c.endReadTracking());
    } catch (...) {
      c.endReadTracking();
      throw;
    }
  });
  auto *watcher = new QFutureWatcher<std::shared_ptr<Outcome<Result>>>(this);
  QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    auto out = watcher->result();
    running_ = false;
    if (out->error) {
      emit failed(describeError(out->error));
    } else {
      current_ = std::move(out->value->first);
      tables_ = std::move(out->value->second);
      hasValue_ = true;
      emit changed();
    }
    if (dirty_) {
      dirty_ = false;
      scheduleRerun();
    }
  });
  watcher->setFuture(future);
}

}  // namespace ovra::db
