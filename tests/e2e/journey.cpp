/*
 * Runs the two sides of a journey, which meet through environment variables and files in one run
 * folder. On the journey side, start() prepares the folder, launches the service process and
 * builds the seeder; runSession() then starts this same binary as a child and keeps exchanging the
 * seeder's files with it until it ends. Inside the child, sessionRun() finds the folder,
 * AppUnderTest opens the app's window, and the free functions read the service's state, the app's
 * database and its downloads. start() must succeed before runSession(), which uses the seeder
 * without checking that it exists.
 */
#include "journey.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "app_driver.h"
#include "embedding/engine_project.h"
#include "host/window/host_window.h"
#include "support/media/test_media.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::e2e {

namespace {

// A missing file and an empty one both give empty bytes, which the number readers below turn into
// 0.
QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written whole and renamed over, so the other process never reads half of it.
void writeAtomically(const QString &path, const QByteArray &bytes) {
  // The partial file lies beside its target, so the rename stays within one file system and
  // replaces the old content in a single step.
  const QString partial = path + ".partial";
  QFile file(partial);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(bytes);
  file.close();
  ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData());
}

// Empty until the app has created its database. The pattern wants names ending in .sqlite, so side
// files such as x.sqlite-wal are not picked.
QString databaseFile(const RunFolder &run) {
  const QStringList files = QDir(run.storageRoot() + "/db").entryList({"*.sqlite"}, QDir::Files);
  return files.isEmpty() ? QString() : run.storageRoot() + "/db/" + files.first();
}

// The installed engine, kept on loopback: no DHT, local discovery, port mapping or built-in trackers, so a
// journey reaches nothing but the seeder the magnet names. Everything else stays as ovra sets it.
EngineOptions journeyEngineOptions() {
  EngineOptions options = EngineOptions::production();
  // Port 0 lets the system choose a free port, so runs side by side do not collide.
  options.listenInterfaces = {"127.0.0.1:0"};
  options.enableDht = false;
  options.enableLsd = false;
  options.enableUpnp = false;
  options.enableNatpmp = false;
  options.useBuiltInTrackers = false;
  return options;
}

}  // namespace

QString RunFolder::magnet() const { return QString::fromUtf8(readAll(seeder() + "/magnet")); }

// An empty variable counts the same as an unset one.
std::optional<RunFolder> sessionRun() {
  const QString root = qEnvironmentVariable(kRunVariable);
  if (root.isEmpty()) return std::nullopt;
  return RunFolder{root};
}

AppUnderTest::AppUnderTest(const RunFolder &run) {
  EngineProject project(run.data().toStdString());
  window_ = std::make_unique<HostWindow>(project, journeyEngineOptions());
  // A constructor has no result to return, so a failed start is only visible through started().
  started_ = window_->create(QStringLiteral("Orvane"), {10, 10}, {1360, 820});
}

// Defined here because the header only forward-declares HostWindow, and deleting it needs the
// complete type.
AppUnderTest::~AppUnderTest() { window_.reset(); }

std::optional<QString> waitForEmailCode(const RunFolder &run, const QString &email, const QString &purpose) {
  const std::string key = (purpose + u':' + email.toLower()).toStdString();
  std::optional<QString> code;
  waitUntil([&] {
    const QByteArray bytes = readAll(run.serviceState());
    // Parsing runs without exceptions: a missing or half-written file gives a value that is no
    // object, and the wait simply tries again.
    const auto state = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!state.is_object() || !state.contains("emailCodes") || !state["emailCodes"].contains(key)) return false;
    code = QString::fromStdString(state["emailCodes"][key].value("code", std::string()));
    return !code->isEmpty();
  });
  return code;
}

// Gives no rows when the database is missing, cannot be opened or rejects the query, so a caller
// cannot tell these from an empty result and has to poll.
std::vector<std::vector<QVariant>> queryAppDatabase(const RunFolder &run, const QString &sql,
                                                    const std::vector<QVariant> &arguments) {
  std::vector<std::vector<QVariant>> rows;
  const QString path = databaseFile(run);
  if (path.isEmpty()) return rows;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    return rows;
  }
  // Waits up to 10 seconds for a lock held by the app instead of failing at once.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt *statement = nullptr;
  const QByteArray text = sql.toUtf8();
  if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) == SQLITE_OK) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const QByteArray value = arguments[i].toString().toUtf8();
      // Parameters count from 1, so argument 0 binds to ?1. SQLITE_TRANSIENT makes SQLite copy the
      // bytes, which is needed because value dies at the end of each pass. Arguments of all types
      // are bound as text.
      sqlite3_bind_text(statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<QVariant> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(qint64(sqlite3_column_int64(statement, c)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(statement, c));
            break;
          case SQLITE_NULL:
            // NULL becomes an invalid QVariant, which reads as 0 or an empty string when
            // converted.
            row.emplace_back();
            break;
          default:
            row.emplace_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)),
                                               sqlite3_column_bytes(statement, c)));
        }
      }
      rows.push_back(std::move(row));
    }
  }
  // The statement must go before the connection, since sqlite3_close refuses while one is open.
  // Finalizing null after a failed prepare does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Matches the file by name, by whole path or by the last part of its path: "clip.mp4" finds
// "Journey Clip/clip.mp4" but not "Journey Clip/myclip.mp4". If several tasks match, the one with
// the highest created_seq wins.
std::optional<TaskRow> taskOf(const RunFolder &run, const QString &fileName) {
  const auto rows =
      queryAppDatabase(run,
                       "SELECT t.id, t.status, t.downloaded_bytes, t.total_bytes FROM tasks t JOIN resource_files f ON "
                       "f.id = t.resource_file_id WHERE f.name = ?1 OR f.path = ?1 OR f.path LIKE '%/' || ?1 "
                       "ORDER BY t.created_seq DESC LIMIT 1",
                       {fileName});
  if (rows.empty()) return std::nullopt;
  return TaskRow{rows[0][0].toString(), rows[0][1].toString(), rows[0][2].toLongLong(), rows[0][3].toLongLong()};
}

// A file counts as soon as it exists, complete or not; comparing it with the seeded copy through
// sameBytes shows whether its content is right.
QString downloadedPath(const RunFolder &run, const QString &fileName) {
  QDirIterator it(run.storageRoot() + "/downloads", {fileName}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext() ? it.next() : QString();
}

bool sameBytes(const QString &a, const QString &b) {
  const QByteArray left = readAll(a);
  // Empty content never counts as equal, so two missing files do not pass for a good download.
  return !left.isEmpty() && left == readAll(b);
}

void noteKnownFault(const RunFolder &run, const QString &reason) {
  QFile file(run.root + "/known_faults");
  if (file.open(QIODevice::Append)) file.write(reason.toUtf8() + '\n');
}

// Only leaves the wish in a file; it takes effect when the journey process next runs
// serveSeeder().
void askSeederRate(const RunFolder &run, int bytesPerSecond) {
  writeAtomically(run.seeder() + "/rate", QByteArray::number(bytesPerSecond));
}

int64_t seederUploaded(const RunFolder &run) { return readAll(run.seeder() + "/uploaded").toLongLong(); }

int seederPending(const RunFolder &run) { return readAll(run.seeder() + "/pending").toInt(); }

// Members are destroyed in reverse order, so the seeder and the service go before the temporary
// folder they use. Keep dir first.
struct Journey::State {
  QTemporaryDir dir;
  RunFolder run;
  QProcess service;
  QString apiBaseUrl;
  std::unique_ptr<swarm::LoopbackSeeder> seeder;
  int rate = kSlowSeederRate;

  // Between the journey's checks while a session runs: tells the session what the seeder sent and takes
  // the upload limit it asks for.
  void serveSeeder() {
    writeAtomically(run.seeder() + "/pending", QByteArray::number(seeder->pendingRequests()));
    writeAtomically(run.seeder() + "/uploaded", QByteArray::number(qint64(seeder->uploadedPayload())));
    bool ok = false;
    const int asked = readAll(run.seeder() + "/rate").trimmed().toInt(&ok);
    // A missing or unreadable number leaves the present limit alone, while a written 0 is a valid
    // request. The limit is set only when it changes.
    if (ok && asked != rate) {
      rate = asked;
      seeder->setUploadRateLimit(rate);
    }
  }
};

Journey::Journey() : state_(std::make_unique<State>()) {
  // OVRA_E2E_KEEP=1 keeps the run folder (storage, logs, the stand-in's state) for a look afterwards.
  state_->dir.setAutoRemove(qEnvironmentVariableIsEmpty("OVRA_E2E_KEEP"));
  state_->run.root = state_->dir.path();
}

Journey::~Journey() {
  // The service must have stopped before state_ is destroyed, because that removes the folder
  // holding its state file.
  if (state_->service.state() != QProcess::NotRunning) {
    state_->service.kill();
    state_->service.waitForFinished(10000);
  }
  if (!qEnvironmentVariableIsEmpty("OVRA_E2E_KEEP")) qInfo().noquote() << "run folder kept:" << state_->run.root;
}

bool Journey::start(QString &error) {
  const RunFolder &run = state_->run;
  // The comma operator stores the message first and then returns false; the other failures below
  // use the same form.
  if (!state_->dir.isValid()) return error = "no temporary folder", false;
  for (const QString &dir : {run.home() + "/.local/share", run.home() + "/.config", run.home() + "/.cache",
                             run.home() + "/runtime", run.data(), run.root + "/service", run.seeder()})
    QDir().mkpath(dir);
  QFile::setPermissions(run.home() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // link() fails when the name already exists, so start() can succeed only once per Journey.
  if (!QFile::link(QStringLiteral(OVRA_E2E_APP_MODULE), run.data() + "/libapp.so") ||
      !QFile::link(QStringLiteral(OVRA_E2E_ASSETS_DIR), run.data() + "/assets"))
    return error = "cannot link the app module and assets into " + run.data(), false;

  // With both streams merged, the address is found whichever one it is printed to, and the error
  // message carries the whole output.
  state_->service.setProcessChannelMode(QProcess::MergedChannels);
  state_->service.start(QStringLiteral(OVRA_LOCAL_SERVICE), {"--port", "0", "--state", run.serviceState()});
  static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
  QByteArray printed;
  waitUntil(
      [&] {
        // Output may arrive in pieces, so it is collected and the whole text is matched again each
        // time.
        printed += state_->service.readAll();
        const auto match = listening.match(QString::fromUtf8(printed));
        if (match.hasMatch()) state_->apiBaseUrl = match.captured(1);
        // A service that has exited ends the wait early instead of using up the 30 seconds.
        return !state_->apiBaseUrl.isEmpty() || state_->service.state() == QProcess::NotRunning;
      },
      30000);
  if (state_->apiBaseUrl.isEmpty()) return error = "the stand-in did not start: " + QString::fromUtf8(printed), false;

  const testing::TestMedia &media = testing::testMedia();
  try {
    swarm::LoopbackSeeder::Options options;
    // At 4096 bytes per second the extra file of 3145728 bytes would need 768 seconds, more than
    // the 240 a session may last, so a session that wants it whole has to ask for a higher rate.
    options.uploadRateLimit = kSlowSeederRate;
    state_->seeder = std::make_unique<swarm::LoopbackSeeder>(
        run.seeder().toStdString(), kTorrentName,
        std::vector<swarm::SwarmFile>{{kVideoFile, 0, media.mp4.toStdString()},
                                      {kSubtitleFile, 0, media.srt.toStdString()},
                                      {kExtraFile, kExtraFileSize}},
        options);
  } catch (const std::exception &e) {
    return error = QString::fromUtf8(e.what()), false;
  }
  writeAtomically(run.seeder() + "/magnet", QByteArray::fromStdString(state_->seeder->magnet()));
  // The same value as State::rate starts with, so the first serveSeeder() changes nothing.
  askSeederRate(run, kSlowSeederRate);
  return true;
}

// The member hides the free function of the same name, so the call needs its namespace.
void Journey::noteKnownFault(const QString &reason) { e2e::noteKnownFault(state_->run, reason); }

QString Journey::knownFaults() const {
  QStringList reasons = QString::fromUtf8(readAll(state_->run.root + "/known_faults")).split(u'\n', Qt::SkipEmptyParts);
  // Several sessions may append the same reason to the file; it is reported once.
  reasons.removeDuplicates();
  return reasons.join(u'\n');
}

Journey::SessionEnd Journey::runSession(const char *name) {
  const RunFolder &run = state_->run;
  // Starts from the inherited environment so that settings such as DISPLAY and PATH survive; the
  // entries below replace only what must be private.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kRunVariable, run.root);
  environment.insert("OVRA_E2E_API_BASE_URL", state_->apiBaseUrl);
  // Nothing of the user's own: the home, data, config and cache folders are the run's, and no session bus
  // answers, so no desktop keyring is asked (the app keeps its secrets in its own encrypted file).
  environment.insert("HOME", run.home());
  environment.insert("XDG_DATA_HOME", run.home() + "/.local/share");
  environment.insert("XDG_CONFIG_HOME", run.home() + "/.config");
  environment.insert("XDG_CACHE_HOME", run.home() + "/.cache");
  environment.insert("XDG_RUNTIME_DIR", run.home() + "/runtime");
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + run.root + "/no-session-bus");
  environment.insert("QT_QPA_PLATFORM", "xcb");
  QProcess session;
  session.setProcessEnvironment(environment);
  session.setProcessChannelMode(QProcess::ForwardedChannels);
  // The run variable makes main() in the child take the session branch, and the filter picks a
  // single test there.
  session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AppSession.") + name});
  if (!session.waitForStarted(30000)) return {false, QStringLiteral("session %1 did not start").arg(name)};
  // Each short wait is the pacing of the seeder's side; the session has its own deadlines for its steps.
  const bool ended = waitUntil(
      [&] {
        state_->serveSeeder();
        // waitForFinished is false for a process that already ended (the event loop may have seen it end).
        return session.state() == QProcess::NotRunning || session.waitForFinished(100);
      },
      kSessionDeadlineMs);
  if (!ended) {
    // A hung app is as lost to its user as a crashed one.
    session.kill();
    // Waits for the killed process to be gone, so that a later session does not share the storage
    // with it.
    session.waitForFinished(10000);
    return {true, QStringLiteral("session %1: the app hung (no end within %2 s, see the output above)")
                      .arg(name)
                      .arg(kSessionDeadlineMs / 1000)};
  }
  // Checked before the exit code, which means nothing after a crash. A normal exit with a non-zero
  // code is a failed step, not a crash.
  if (session.exitStatus() == QProcess::CrashExit)
    return {true, QStringLiteral("session %1: the app crashed (see the output above)").arg(name)};
  if (session.exitCode() != 0)
    return {false, QStringLiteral("session %1: steps failed (exit code %2, see the output above)")
                       .arg(name)
                       .arg(session.exitCode())};
  return {};
}

}  // namespace ovra::e2e
