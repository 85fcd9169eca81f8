#pragma once

// The journey's world. One test process (the "journey") owns the local service stand-in, the loopback
// seeder and a private home folder, and starts the app once per "session": a new process of this same
// binary that boots the app module in the real host window, as `ovra` does, and walks a few steps through
// its widgets. A crash ends that process, not the journey, and a later session starts the app again on
// the same storage, as a user restarting it would.
//
// Files under the run folder connect the two sides:
//   home/                   HOME and the XDG folders of the app (its storage root is home/.local/share/ovra)
//   data/                   the host's data folder: the test build of the app module and the assets
//   service/state.json      the stand-in's state (the sessions read the e-mail codes it issued here)
//   seeder/uploaded         payload bytes the seeder has sent so far (the journey refreshes it)
//   seeder/pending          block requests the seeder owes its peers (see LoopbackSeeder::pendingRequests)
//   seeder/rate             the seeder's upload limit a session asks for, bytes per second (0: none)
//   known_faults            assertions left out while a known fault is open, one reason a line

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QVariant>

#include "support/disk_usage.h"

namespace ovra {
class HostWindow;
}

namespace ovra::e2e {

inline constexpr char kRunVariable[] = "OVRA_E2E_RUN";
// The torrent the seeder serves: a real clip, its subtitle and a file for the download after a restart.
inline constexpr char kTorrentName[] = "Journey Clip";
inline constexpr char kVideoFile[] = "clip.mp4";
inline constexpr char kSubtitleFile[] = "clip.srt";
inline constexpr char kExtraFile[] = "extra.bin";
inline constexpr int64_t kExtraFileSize = 3 * 1024 * 1024;
// Far beyond what a session takes (about a minute); past it the app is taken as hung.
inline constexpr int kSessionDeadlineMs = 4 * 60 * 1000;
// Slow enough that a download is still running when a step looks at it.
inline constexpr int kSlowSeederRate = 4 * 1024;

// The run folder as a session sees it.
struct RunFolder {
  QString root;
  QString home() const { return root + "/home"; }
  QString data() const { return root + "/data"; }
  QString storageRoot() const { return home() + "/.local/share/ovra"; }
  QString serviceState() const { return root + "/service/state.json"; }
  QString seeder() const { return root + "/seeder"; }
  // The seeder's copy of a file of the torrent (the bytes a download must end with).
  QString seededFile(const char *name) const { return seeder() + "/seed/" + kTorrentName + "/" + name; }
  QString magnet() const;
};

// Inside a session: the run folder, or none when this process is not a session of a journey.
std::optional<RunFolder> sessionRun();

// The app as `ovra` starts it: the host window with the app module from data/, the plug-ins and the
// torrent engine. Destroying it closes the window the way the program does on exit.
class AppUnderTest {
 public:
  explicit AppUnderTest(const RunFolder &run);
  ~AppUnderTest();
  bool started() const { return started_; }

 private:
  std::unique_ptr<HostWindow> window_;
  bool started_ = false;
};

// The code the stand-in issued for this e-mail and purpose ("register", "reset"), once it did.
std::optional<QString> waitForEmailCode(const RunFolder &run, const QString &email, const QString &purpose);

// Rows of a read-only query on the app's database (the app keeps writing it meanwhile).
std::vector<std::vector<QVariant>> queryAppDatabase(const RunFolder &run, const QString &sql,
                                                    const std::vector<QVariant> &arguments = {});

// The app's download task of a file of the torrent, as the database holds it.
struct TaskRow {
  QString id;
  QString status;
  int64_t downloadedBytes = 0;
  int64_t totalBytes = 0;
};
std::optional<TaskRow> taskOf(const RunFolder &run, const QString &fileName);

// Where the download of a file landed under the storage root, or "" while there is none.
QString downloadedPath(const RunFolder &run, const QString &fileName);
bool sameBytes(const QString &a, const QString &b);

// An assertion a session leaves out while a known fault of the app is still open: the reason reaches the
// journey, which reports the journey as skipped with it (unless something else failed).
void noteKnownFault(const RunFolder &run, const QString &reason);

void askSeederRate(const RunFolder &run, int bytesPerSecond);
int64_t seederUploaded(const RunFolder &run);
int seederPending(const RunFolder &run);

// Starts the sessions of a journey and serves them the stand-in and the seeder.
class Journey {
 public:
  Journey();
  ~Journey();
  // False (with the reason in `error`) when the stand-in or the seeder could not start.
  bool start(QString &error);
  struct SessionEnd {
    bool crashed = false;  // or hung
    QString failure;       // "" when the session passed
  };
  // Runs the session test AppSession.<name> in a new process and waits for it to end.
  SessionEnd runSession(const char *name);
  void noteKnownFault(const QString &reason);
  // What the sessions left out for known faults (noteKnownFault), one a line; "" when nothing.
  QString knownFaults() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ovra::e2e
