// boot_bench [rounds]: the app's start with a full library beside the start with an empty profile, in
// the same run, turn by turn. Each start is a fresh process (this program, run as a child) that boots the
// app the way the host does: the real bootstrap, every feature, the real engine behind its channels, a
// signed-in session. The fake service (on loopback, with the profile's cloud list) runs in the parent, so a
// start's memory and processor time are the app's alone.
//
// The full profile: 10,000 resources (one file each), 10,000 tasks of one file each (7,000 completed,
// 2,000 paused, 1,000 waiting). Figures per start, in ms from the process's start:
//   shell      the home shell is shown;
//   scheduler  the download scheduler has started (start-up recovery done);
//   page       the transfer page, opened when the shell shows, shows its rows (the empty profile: its
//              empty state);
// and at 10 s after the start: resident memory now and at its peak, processor time used.
// Prints the medians, the full profile's ratios against the empty one and the load average.
#include "app/account/account_module.h"
#include "app/account/domain/auth/user.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/account/ui/pages/account_screen_hooks.h"
#include "app/account/ui/views/sign_out_button.h"
#include "app/app_boot.h"
#include "app/core/app_logger.h"
#include "app/core/container/deferred_secure_store.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/app_database.h"
#include "app/data/core_providers.h"
#include "app/data/daos/users_dao.h"
#include "app/downloads/domain/acceleration/acceleration_providers.h"
#include "app/downloads/downloads_module.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_page.h"
#include "app/downloads/ui/transfer_route.h"
#include "app/downloads/ui/transfer_task_model.h"
#include "app/growth/domain/ads/ad_providers.h"
#include "app/growth/growth_module.h"
#include "app/growth/ui/invites/invite_hooks.h"
#include "app/messages/messages_module.h"
#include "app/player/domain/player_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/resources_module.h"
#include "app/shell/consent/legal_consent_store.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/app_entry.h"
#include "app/shell/router/app_router.h"
#include "app/subtitles_ai/subtitles_ai_module.h"
#include "support/engine/engine_channel_harness.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

constexpr int kResources = 10000;
constexpr int kCompleted = 7000;
constexpr int kPaused = 2000;
constexpr int kWaiting = 1000;
constexpr int kMemoryAtMs = 10000;

QElapsedTimer &sinceStart() {
  static QElapsedTimer timer;
  return timer;
}

qint64 statusKiB(const char *key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The first time each watched log message was written, in ms from the start.
class MilestoneSink final : public ovra::LogSink {
 public:
  void write(const ovra::LogRecord &record) override {
    std::lock_guard lock(mutex_);
    if (!seen_.contains(record.message)) seen_.insert(record.message, sinceStart().elapsed());
  }
  qint64 at(const QString &message) const {
    std::lock_guard lock(mutex_);
    return seen_.value(message, -1);
  }

 private:
  mutable std::mutex mutex_;
  QHash<QString, qint64> seen_;
};

QString infoHashOf(int i) { return QStringLiteral("%1").arg(i, 40, 16, QChar(u'0')); }

void fillCloudList(ovra::testing::FakeServiceState &state, bool full) {
  if (!full) return;
  for (int i = 0; i < kResources; ++i) {
    state.resources.push_back({{"id", QStringLiteral("srv-%1").arg(i).toStdString()},
                               {"infoHash", infoHashOf(i).toStdString()},
                               {"name", QStringLiteral("资源 %1").arg(i).toStdString()},
                               {"totalSize", 1000 + i},
                               {"fileCount", 1},
                               {"status", "ready"},
                               {"vaultFlag", false},
                               {"createdAt", "2026-01-01T00:00:00Z"},
                               {"updatedAt", "2026-01-02T00:00:00Z"},
                               {"trackers", {"udp://tracker.example:80"}}});
  }
}

// The cloud list's resources, one file and one task each.
void seedLibrary(ovra::db::AppDatabase &database, const QString &userId) {
  auto seed = [userId](ovra::db::Connection &c) {
    c.transaction([&userId](ovra::db::Connection &tx) {
      for (int i = 0; i < kResources; ++i) {
        const QString resource = QStringLiteral("srv-%1").arg(i);
        const QString file = resource + QStringLiteral("_0");
        tx.execute(
            QStringLiteral("INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, "
                           "status, vault_flag, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 'ready', 0, "
                           "1767225600, 1767312000)"),
            {resource, userId, infoHashOf(i), QStringLiteral("magnet:?xt=urn:btih:") + infoHashOf(i),
             QStringLiteral("资源 %1").arg(i), qint64(1000 + i)});
        tx.execute(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, "
                                  "size, media_type, created_at, updated_at) VALUES (?, ?, 0, ?, ?, ?, 'video', 1, 1)"),
                   {file, resource, QStringLiteral("资源 %1/Episode.mkv").arg(i),
                    QStringLiteral("Episode %1.mkv").arg(i), qint64(1000 + i)});
        static_assert(kCompleted + kPaused + kWaiting == kResources);
        const QString status = i < kCompleted             ? QStringLiteral("completed")
                               : i < kCompleted + kPaused ? QStringLiteral("paused")
                                                          : QStringLiteral("waiting");
        tx.execute(
            QStringLiteral("INSERT INTO tasks (id, resource_file_id, resource_id, engine_task_id, file_index, "
                           "status, progress, downloaded_bytes, total_bytes, created_at, updated_at, created_seq) "
                           "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)"),
            {QStringLiteral("task-%1").arg(i), file, resource, infoHashOf(i), status,
             status == QStringLiteral("completed") ? 1.0 : 0.25, qint64(250 + i / 4), qint64(1000 + i),
             qint64(1700000000 + i), qint64(1700000000 + i), qint64(i)});
      }
    });
  };
  ovra::testing::awaitTask(database.run(seed), 600000);
}

struct Boot {
  QWidget *root = nullptr;
  ovra::ServiceContainer *container = nullptr;
  std::shared_ptr<MilestoneSink> milestones = std::make_shared<MilestoneSink>();
};

// The profile's database as a signed-in start finds it: consent given and the user's row stored (without
// the row the app counts nobody as signed in).
QCoro::Task<std::shared_ptr<ovra::db::AppDatabase>> openSignedIn(QString folder, nlohmann::json profile) {
  auto database = co_await ovra::db::AppDatabase::open(folder);
  co_await database->localSettingsDao().upsert(
      ovra::LegalConsentStore::kVersionKey, ovra::LegalConsentStore::kCurrentVersion, QDateTime::currentDateTimeUtc());
  ovra::db::UsersCompanion user = ovra::User::fromJson(profile).toCompanion();
  co_await database->usersDao().upsertUser(std::move(user));
  co_return database;
}

// Where the app finds the service and who is signed in to it.
struct ServiceSession {
  QString apiBaseUrl;
  QString accessToken;
  QString refreshToken;
  QString userId;
  nlohmann::json profile;

  static ServiceSession of(const ovra::testing::FakeService &service) {
    return {service.apiBaseUrl(), service.state().accessToken, service.state().refreshToken,
            service.state().sessionUserId, service.state().profile};
  }
  // Handed to a measured start through its environment: the service runs in this program's parent, so
  // the start's memory and processor time are the app's alone.
  void exportTo(QProcessEnvironment &env) const {
    env.insert(QStringLiteral("OVRA_BENCH_API"), apiBaseUrl);
    env.insert(QStringLiteral("OVRA_BENCH_ACCESS"), accessToken);
    env.insert(QStringLiteral("OVRA_BENCH_REFRESH"), refreshToken);
    env.insert(QStringLiteral("OVRA_BENCH_USER"), userId);
    env.insert(QStringLiteral("OVRA_BENCH_PROFILE"), QString::fromStdString(profile.dump()));
  }
  static ServiceSession fromEnvironment() {
    return {qEnvironmentVariable("OVRA_BENCH_API"), qEnvironmentVariable("OVRA_BENCH_ACCESS"),
            qEnvironmentVariable("OVRA_BENCH_REFRESH"), qEnvironmentVariable("OVRA_BENCH_USER"),
            nlohmann::json::parse(qEnvironmentVariable("OVRA_BENCH_PROFILE").toStdString(), nullptr, false)};
  }
};

// A signed-in account of the service (the demo one), so the app knows its user and syncs its list.
void signInDemo(ovra::testing::FakeService &service, bool full) {
  service.state() = ovra::testing::FakeServiceState::withDemoAccount();
  service.state().sessionUserId = QString::fromStdString(service.state().accounts.begin().key());
  service.state().issueTokens();
  fillCloudList(service.state(), full);
}

// Starts the app over the profile folder; the container is known once the consent step runs.
std::unique_ptr<Boot> startBoot(const QString &profile, const ServiceSession &service,
                                ovra::BinaryMessenger *messenger) {
  auto boot = std::make_unique<Boot>();
  auto secrets = std::make_shared<ovra::DeferredSecureStore>([] {
    return []() -> QCoro::Task<std::unique_ptr<ovra::SecureStore>> {
      co_return std::make_unique<ovra::MemorySecureStore>();
    }();
  });
  ovra::testing::awaitTask(secrets->write(QStringLiteral("auth_token"), service.accessToken));
  ovra::testing::awaitTask(secrets->write(QStringLiteral("auth_refresh_token"), service.refreshToken));
  ovra::testing::awaitTask(secrets->write(QStringLiteral("current_user_id"), service.userId));
  ovra::BootstrapEnvironment env;
  env.storageRoot = [profile] { return profile; };
  env.openDatabase = [profile = service.profile](QString folder) { return openSignedIn(folder, profile); };
  Boot *raw = boot.get();
  env.steps.ensureConsent = [raw](ovra::ServiceContainer &container) {
    raw->container = &container;
    std::vector<ovra::LogSinkPtr> sinks = ovra::AppLogger::sinks();
    sinks.push_back(raw->milestones);
    ovra::AppLogger::configure(ovra::AppLogger::threshold(), sinks);
    return ovra::BootstrapSteps::standard().ensureConsent(container);
  };
  env.overrides.push_back(ovra::secureStoreProvider.overrideWith(std::shared_ptr<ovra::SecureStore>(secrets)));
  env.overrides.push_back(ovra::appMessengerProvider.overrideWith(messenger));
  ovra::BuildValues values{service.apiBaseUrl, QStringLiteral("dev"), QStringLiteral("info"),
                           QStringLiteral("1.4.2+37"), QString()};
  boot->root = ovra::startApp(nullptr, values, std::move(env));
  boot->root->resize(1360, 860);
  boot->root->show();
  return boot;
}

// Resident memory by mapping, largest first (OVRA_BENCH_VERBOSE=1): file mappings by file name, anonymous
// ones as "[anon]", plus the heap and the stacks as the kernel names them.
void printResidentByMapping() {
  QFile smaps(QStringLiteral("/proc/self/smaps"));
  if (!smaps.open(QIODevice::ReadOnly)) return;
  std::map<QString, qint64> kib;
  QString current;
  const QByteArray table = smaps.readAll();
  for (const QByteArray &line : table.split('\n')) {
    if (line.isEmpty()) continue;
    // A mapping's first line starts with its address range ("7f01-7f02 r-xp ..."); its fields with "Name:".
    const QByteArray first = line.left(line.indexOf(' '));
    if (first.contains('-') && !first.endsWith(':')) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      current = parts.size() >= 6 ? QString::fromUtf8(parts.mid(5).join(' ')).section(QLatin1Char('/'), -1)
                                  : QStringLiteral("[anon]");
      continue;
    }
    if (line.startsWith("Rss:")) kib[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
  }
  std::vector<std::pair<qint64, QString>> sorted;
  qint64 total = 0;
  for (const auto &[name, size] : kib) {
    sorted.emplace_back(size, name);
    total += size;
  }
  std::sort(sorted.rbegin(), sorted.rend());
  std::fprintf(stderr, "resident by mapping (total %.1f MiB):\n", total / 1024.0);
  for (std::size_t i = 0; i < sorted.size() && sorted[i].first >= 256; ++i)
    std::fprintf(stderr, "  %8.1f MiB  %s\n", sorted[i].first / 1024.0, qPrintable(sorted[i].second));
  std::fprintf(stderr, "threads: %lld\n", statusKiB("Threads:"));
  // The whole table for a closer look, where OVRA_BENCH_SMAPS names a file.
  if (const QString copy = qEnvironmentVariable("OVRA_BENCH_SMAPS"); !copy.isEmpty()) {
    QFile out(copy);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(table);
  }
}

// Runs the real event loop (it sleeps while idle, as in the app) until done() holds, checking every 5 ms.
template <class Predicate>
bool spinUntil(Predicate done, int timeoutMs) {
  if (done()) return true;
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || timer.elapsed() >= timeoutMs) loop.quit();
  });
  poll.start(5);
  loop.exec();
  return done();
}

QWidget *visibleChild(QWidget *root, const char *name) {
  for (QWidget *w : root->findChildren<QWidget *>(QString::fromLatin1(name))) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

// A page that shows its list: rows, or (for an empty list) its empty state.
bool transferPageShowsData(QWidget *root) {
  auto *page = qobject_cast<ovra::TransferPage *>(visibleChild(root, "transfer_page"));
  if (!page) return false;
  if (page->model()->rowCount() > 0) return true;
  for (QWidget *w : page->findChildren<QWidget *>()) {
    if (w->isVisible() && QByteArray(w->metaObject()->className()).endsWith("EmptyState")) return true;
  }
  return false;
}

// The child: one start, printed as one JSON line.
// prepare: the service runs here and the library is written into the new profile; otherwise the parent's
// service is used.
int runChild(const QString &profile, bool prepare) {
  ovra::testing::FakeService preparing;
  ServiceSession session;
  if (prepare) {
    signInDemo(preparing, true);
    if (preparing.start() == 0) return 2;
    session = ServiceSession::of(preparing);
  } else {
    session = ServiceSession::fromEnvironment();
  }
  ovra::testing::EngineChannelHarness engine;
  engine.startHost();
  ovra::fillFeatureHooks(ovra::featureHooks());
  std::unique_ptr<Boot> boot = startBoot(profile, session, engine.appMessenger());

  if (prepare) {
    // A first start makes the profile; the library goes into its database (the same list the service
    // holds).
    if (!spinUntil([&] { return boot->container && visibleChild(boot->root, "home_shell"); }, 120000)) {
      std::fprintf(stderr, "no home shell\n");
      return 3;
    }
    std::shared_ptr<ovra::db::AppDatabase> database = boot->container->read(ovra::appDatabaseProvider);
    seedLibrary(*database, session.userId);
    return 0;
  }

  QJsonObject out;
  bool navigated = false;
  qint64 shellAt = -1;
  qint64 pageAt = -1;
  spinUntil(
      [&] {
        if (shellAt < 0 && visibleChild(boot->root, "home_shell")) shellAt = sinceStart().elapsed();
        if (shellAt >= 0 && !navigated && boot->container) {
          navigated = true;
          boot->container->read(ovra::appRouterProvider)->go(QStringLiteral("/transfer"));
        }
        if (pageAt < 0 && navigated && transferPageShowsData(boot->root)) pageAt = sinceStart().elapsed();
        return pageAt >= 0 && boot->milestones->at(QStringLiteral("download scheduler started")) >= 0;
      },
      120000);
  spinUntil([] { return sinceStart().elapsed() >= kMemoryAtMs; }, kMemoryAtMs + 1000);
  out[QStringLiteral("shell")] = double(shellAt);
  out[QStringLiteral("scheduler")] = double(boot->milestones->at(QStringLiteral("download scheduler started")));
  out[QStringLiteral("page")] = double(pageAt);
  out[QStringLiteral("rssMiB")] = statusKiB("VmRSS:") / 1024.0;
  out[QStringLiteral("peakMiB")] = statusKiB("VmHWM:") / 1024.0;
  out[QStringLiteral("cpu")] = cpuSeconds();
  if (auto *page = qobject_cast<ovra::TransferPage *>(visibleChild(boot->root, "transfer_page")))
    out[QStringLiteral("rows")] = page->model()->rowCount();
  if (qEnvironmentVariableIsSet("OVRA_BENCH_VERBOSE")) {
    for (auto *page : boot->root->findChildren<ovra::TransferPage *>()) {
      std::fprintf(stderr, "transfer page: visible %d rows %d\n", page->isVisible(), page->model()->rowCount());
      for (auto *stack : page->findChildren<QStackedWidget *>())
        if (stack->isVisible() && stack->currentWidget())
          std::fprintf(stderr, "  shows %s %s\n", stack->currentWidget()->metaObject()->className(),
                       qPrintable(stack->currentWidget()->objectName()));
    }
    std::fprintf(stderr, "navigated %d shell %lld\n", navigated, shellAt);
    printResidentByMapping();
  }
  std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  // Leave without tearing the app down: only the figures matter here.
  std::_Exit(0);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs one start; the event loop turns meanwhile, so the service in this process answers it.
QJsonObject runOne(const QString &program, const QStringList &args, const ServiceSession &session) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  session.exportTo(env);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(qEnvironmentVariableIsSet("OVRA_BENCH_VERBOSE") ? QProcess::ForwardedErrorChannel
                                                                              : QProcess::SeparateChannels);
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(600000, &loop, &QEventLoop::quit);
  child.start(program, args);
  loop.exec();
  if (child.state() != QProcess::NotRunning) {
    child.kill();
    child.waitForFinished();
    return {};
  }
  const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
  return QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
}

int runParent(const QString &program, int rounds) {
  QTemporaryDir work;
  const QString prepared = QDir(work.path()).filePath(QStringLiteral("full"));
  QDir().mkpath(prepared);
  std::printf("preparing the full profile (load %s)\n", qPrintable(loadAverage()));
  std::fflush(stdout);
  QProcess prep;
  prep.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  prep.start(program, {QStringLiteral("--prepare"), prepared});
  if (!prep.waitForFinished(900000) || prep.exitCode() != 0) {
    std::printf("preparing failed (%d)\n", prep.exitCode());
    return 1;
  }
  // One service per profile for the whole run: the empty account and the one with the full cloud list.
  std::map<QString, std::unique_ptr<ovra::testing::FakeService>> services;
  for (const bool full : {false, true}) {
    auto service = std::make_unique<ovra::testing::FakeService>();
    signInDemo(*service, full);
    if (service->start() == 0) {
      std::printf("the service did not start\n");
      return 1;
    }
    services[full ? QStringLiteral("full") : QStringLiteral("empty")] = std::move(service);
  }
  const char *kFigures[] = {"shell", "scheduler", "page", "rssMiB", "peakMiB", "cpu"};
  std::map<QString, std::map<QString, std::vector<double>>> figures;
  std::vector<QString> loads;
  for (int round = 0; round < rounds; ++round) {
    for (const QString &kind : {QStringLiteral("empty"), QStringLiteral("full")}) {
      const QString profile = QDir(work.path()).filePath(QStringLiteral("run-%1-%2").arg(kind).arg(round));
      QDir().mkpath(profile);
      if (kind == QStringLiteral("full")) {
        std::filesystem::copy(
            prepared.toStdString(), profile.toStdString(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
      }
      loads.push_back(loadAverage());
      const QJsonObject o =
          runOne(program, {QStringLiteral("--child"), kind, profile}, ServiceSession::of(*services[kind]));
      std::printf("round %d %-5s %s (load %s)\n", round + 1, qPrintable(kind),
                  QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), qPrintable(loads.back()));
      std::fflush(stdout);
      for (const char *f : kFigures)
        figures[kind][QString::fromLatin1(f)].push_back(o.value(QString::fromLatin1(f)).toDouble(-1));
    }
  }
  std::printf("\nmedians over %d rounds (ms from the process start; memory at %d s)\n", rounds, kMemoryAtMs / 1000);
  std::printf("%-10s %10s %10s %8s\n", "figure", "empty", "full", "full/empty");
  for (const char *f : kFigures) {
    const double e = median(figures[QStringLiteral("empty")][QString::fromLatin1(f)]);
    const double g = median(figures[QStringLiteral("full")][QString::fromLatin1(f)]);
    std::printf("%-10s %10.1f %10.1f %8.2f\n", f, e, g, e > 0 ? g / e : 0.0);
  }
  std::printf("load average at each start: %s\n",
              qPrintable(QStringList(loads.begin(), loads.end()).join(QStringLiteral(" | "))));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  sinceStart().start();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", "Asia/Shanghai");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 4 && args[1] == QStringLiteral("--child")) return runChild(args[3], false);
  if (args.size() >= 3 && args[1] == QStringLiteral("--prepare")) {
    const int code = runChild(args[2], true);
    std::fflush(stdout);
    std::_Exit(code);
  }
  const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
  return runParent(QCoreApplication::applicationFilePath(), rounds);
}
