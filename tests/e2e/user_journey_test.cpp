// A new user's journey through the real app, session by session (see journey.h): first start and
// registration, signing out and in, a download from a magnet that names its peer, pause and resume,
// playback with the subtitle beside the video, a restart, and a second account.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QOpenGLWidget>
#include <QTest>

#include <iostream>

#include "app_driver.h"
#include "journey.h"
#include "journey_steps.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::e2e {
namespace {

const QString kFirstEmail = QStringLiteral("walker@example.com");
const QString kSecondEmail = QStringLiteral("second@example.com");
const QString kPassword = QStringLiteral("journey-pass-1");
const QString kFirstName = QStringLiteral("walker");
const QString kSecondName = QStringLiteral("second");

// Faults of the app that are being fixed elsewhere. While a flag is false, the journey still walks the step
// but leaves out the one assertion that proves the fault, and reports itself skipped with the reason; set
// the flag to true once the fix is on main.
constexpr bool kSignInCrashFixed = true;        // "the app crashes (or hangs) right after an in-app sign-in"
constexpr bool kPauseStopsPayload = true;       // "pause does not stop payload yet"
constexpr bool kSharedPieceStaysQuiet = true;   // "a paused file is still sent payload once what it asked for came"
constexpr bool kCompletedRowOffersPlay = true;  // "a completed row turns back to downloading"
constexpr bool kRestartReachesPeers = true;     // "after a restart, downloads do not reach the link's peers"

// The sessions in the order a user lives them; each one starts the app anew on the same storage.
TEST(UserJourney, FromFirstStartToASecondAccount) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  Journey journey;
  QString error;
  ASSERT_TRUE(journey.start(error)) << error.toStdString();
  const struct {
    const char *name;
    bool signsIn;  // signs in inside the app
    // Only brings the account back when a crash at sign-in lost it; tried again while it crashes.
    bool recovery = false;
  } sessions[] = {
      {"FirstStartAndRegistration", true},
      {"SignOutAndInAgain", true},
      {"FirstAccountSignedIn", true, true},
      {"DownloadPauseResumeAndPlay", false},
      {"RestartKeepsTheAccountAndReachesTheSeeder", false},
      {"SecondAccountRegisters", true},
      {"SecondAccountSignedIn", true, true},
      {"SecondAccountSeesOnlyItsOwnCloudList", false},
  };
  for (const auto &session : sessions) {
    for (int attempt = 1;; ++attempt) {
      const Journey::SessionEnd end = journey.runSession(session.name);
      if (end.crashed && session.signsIn && !kSignInCrashFixed) {
        std::cout << end.failure.toStdString() << " (known fault)" << std::endl;
        journey.noteKnownFault("the app crashes (or hangs) right after an in-app sign-in");
        if (session.recovery && attempt < 3) continue;
        if (!session.recovery) break;
        // Every start crashes now: nothing after this can run until the fault is fixed.
        GTEST_SKIP() << "the app crashes (or hangs) right after an in-app sign-in, and at each start after it: "
                        "the rest of the journey needs a signed-in app that stays up\n"
                     << journey.knownFaults().toStdString();
      }
      ASSERT_TRUE(end.failure.isEmpty()) << end.failure.toStdString();
      break;
    }
  }
  if (!journey.knownFaults().isEmpty())
    GTEST_SKIP() << "assertions left out for known faults:\n" << journey.knownFaults().toStdString();
}

#define OVRA_SESSION_RUN(run)                                                            \
  const std::optional<RunFolder> run = sessionRun();                                     \
  if (!run) GTEST_SKIP() << "a session of UserJourney: it runs only inside the journey"; \
  AppUnderTest app(*run);                                                                \
  ASSERT_TRUE(app.started()) << "the host window did not start the app module"

QString consentVersion(const RunFolder &run) {
  const auto rows = queryAppDatabase(run, "SELECT value FROM local_settings WHERE key = 'legal.consent.version'");
  return rows.empty() ? QString() : rows[0][0].toString();
}

std::optional<TaskRow> waitForTask(const RunFolder &run, const QString &file,
                                   const std::function<bool(const TaskRow &)> &done, int deadlineMs = kDeadlineMs) {
  std::optional<TaskRow> task;
  waitUntil(
      [&] {
        task = taskOf(run, file);
        return task && done(*task);
      },
      deadlineMs);
  return task;
}

// Waits (within a bound) until `value` stayed the same for a second: what was already on its way when the
// app paused may still land.
template <class Value>
void waitUntilSettled(const std::function<Value()> &value) {
  Value last = value();
  QElapsedTimer unchanged;
  unchanged.start();
  waitUntil(
      [&] {
        const Value now = value();
        if (now != last) {
          last = now;
          unchanged.restart();
        }
        return unchanged.elapsed() >= 1000;
      },
      15000);
}

TEST(AppSession, FirstStartAndRegistration) {
  OVRA_SESSION_RUN(run);
  // A first start opens on the home page; nothing is agreed before the user ticks the box in a form.
  ASSERT_TRUE(waitForVisible("home_page"));
  EXPECT_EQ(consentVersion(*run), QString());
  ASSERT_TRUE(openMine());
  ASSERT_TRUE(registerAccount(*run, kFirstEmail, kPassword, kFirstName));
  EXPECT_EQ(consentVersion(*run), QStringLiteral("2026-10-31.3"));
  // The app goes on after the sign-in settled (a crash here ends the process and the journey sees it).
  QTest::qWait(2000);
  EXPECT_EQ(mineAccountName(), kFirstName);
}

TEST(AppSession, SignOutAndInAgain) {
  OVRA_SESSION_RUN(run);
  ASSERT_TRUE(openMine());
  ASSERT_TRUE(waitUntil([] { return mineAccountName() == kFirstName; })) << "the registered account is not signed in";
  ASSERT_TRUE(signOut());
  ASSERT_TRUE(signIn(kFirstEmail, kPassword));
  QTest::qWait(2000);
  EXPECT_EQ(mineAccountName(), kFirstName);
}

// The account is signed in, or gets signed in (the sign-in crash may have lost it before the app kept it).
void ensureSignedIn(const QString &email, const QString &name) {
  ASSERT_TRUE(openMine());
  ASSERT_TRUE(waitUntil([] { return !mineAccountName().isEmpty() || findVisible("signed_out_login_button"); }));
  if (mineAccountName() == name) return;
  if (!mineAccountName().isEmpty()) ASSERT_TRUE(signOut());
  ASSERT_TRUE(signIn(email, kPassword));
  QTest::qWait(2000);
  EXPECT_EQ(mineAccountName(), name);
}

TEST(AppSession, FirstAccountSignedIn) {
  OVRA_SESSION_RUN(run);
  ensureSignedIn(kFirstEmail, kFirstName);
}

TEST(AppSession, SecondAccountSignedIn) {
  OVRA_SESSION_RUN(run);
  ensureSignedIn(kSecondEmail, kSecondName);
}

TEST(AppSession, DownloadPauseResumeAndPlay) {
  OVRA_SESSION_RUN(run);
  ASSERT_TRUE(openTab(0));
  ASSERT_TRUE(addLinkFromHome(run->magnet()));
  ASSERT_TRUE(downloadFiles({kVideoFile, kSubtitleFile}));

  // The transfer page shows both tasks; the seeder is slow, so the video is still on its way.
  ASSERT_TRUE(openTab(2));
  ASSERT_TRUE(waitForVisible("transfer_page"));
  EXPECT_TRUE(waitUntil([] { return transferListWith(kVideoFile) && transferListWith(kSubtitleFile); }))
      << visibleTree().toStdString();
  const auto started = waitForTask(*run, kVideoFile, [](const TaskRow &t) { return t.downloadedBytes > 0; });
  ASSERT_TRUE(started && started->downloadedBytes > 0);
  ASSERT_LT(started->downloadedBytes, started->totalBytes);

  // Paused: no payload for the file, neither in the engine's figures, nor on disk, nor from the seeder.
  ASSERT_TRUE(chooseTaskAction(kVideoFile, QStringLiteral("暂停任务")));
  const auto isPaused = [](const TaskRow &t) { return t.status == "paused"; };
  const auto paused = waitForTask(*run, kVideoFile, isPaused, 20000);
  bool pauseHeld = paused && isPaused(*paused);
  // The subtitle is tiny: it completes meanwhile, and from then on the video is all the seeder could send.
  const auto isCompleted = [](const TaskRow &t) { return t.status == "completed"; };
  const auto subtitle = waitForTask(*run, kSubtitleFile, isCompleted);
  ASSERT_TRUE(subtitle && isCompleted(*subtitle)) << "the subtitle did not complete";
  // Blocks of the video asked for before the pause may still be owed by the seeder: at the slow rate they
  // would trickle in for many seconds. Unthrottled, it delivers them at once; from then on it must be
  // asked for nothing, and a request that still came would be served in full.
  askSeederRate(*run, 0);
  if (pauseHeld) {
    const QString videoPath = downloadedPath(*run, kVideoFile);
    EXPECT_TRUE(waitUntil([&] { return seederPending(*run) == 0; })) << "the seeder never delivered what was asked for";
    waitUntilSettled<qint64>([&] { return seederUploaded(*run); });
    const qint64 reported = taskOf(*run, kVideoFile)->downloadedBytes;
    const qint64 onDisk = testing::dataBytes(videoPath);
    const qint64 sent = seederUploaded(*run);
    QTest::qWait(5000);
    const auto after = taskOf(*run, kVideoFile);
    pauseHeld = isPaused(*after) && after->downloadedBytes == reported && testing::dataBytes(videoPath) == onDisk;
    if (kPauseStopsPayload || pauseHeld) {
      EXPECT_TRUE(isPaused(*after)) << "the paused task left its paused state by itself";
      EXPECT_EQ(after->downloadedBytes, reported) << "the paused task still receives payload";
      EXPECT_EQ(testing::dataBytes(videoPath), onDisk) << "the paused file still grows on disk";
    }
    // Nothing asked for since: the seeder sent no further payload and owes none.
    if (seederUploaded(*run) != sent || seederPending(*run) != 0) {
      if (kSharedPieceStaysQuiet)
        ADD_FAILURE() << "the seeder still sends payload to the paused task: " << seederUploaded(*run) - sent
                      << " bytes, " << seederPending(*run) << " requests owed";
      else
        noteKnownFault(*run, "a paused file is still sent payload once what it asked for came");
    }
  } else if (kPauseStopsPayload) {
    ADD_FAILURE() << "the task did not pause: " << (paused ? paused->status.toStdString() : "no task");
  }
  if (!pauseHeld && !kPauseStopsPayload) noteKnownFault(*run, "pause does not stop payload yet");

  // Resumed: it goes on from there and ends with the seeder's bytes.
  if (isPaused(*taskOf(*run, kVideoFile))) ASSERT_TRUE(chooseTaskAction(kVideoFile, QStringLiteral("继续任务")));
  askSeederRate(*run, 0);
  const auto video = waitForTask(*run, kVideoFile, isCompleted);
  ASSERT_TRUE(video && isCompleted(*video))
      << "the video did not complete: " << (video ? video->status.toStdString() : "no task");
  EXPECT_TRUE(sameBytes(downloadedPath(*run, kVideoFile), run->seededFile(kVideoFile)));
  EXPECT_TRUE(sameBytes(downloadedPath(*run, kSubtitleFile), run->seededFile(kSubtitleFile)));

  // Played: the first frame is drawn, and the subtitle file beside the video is offered.
  const bool playOffered = chooseTaskAction(kVideoFile, QStringLiteral("播放"));
  if (!playOffered && !kCompletedRowOffersPlay) {
    noteKnownFault(*run, "a file completed after a pause and resume is still offered as downloading, without 播放");
    return;
  }
  ASSERT_TRUE(playOffered);
  ASSERT_TRUE(waitForVisible("player-page"));
  QOpenGLWidget *surface = nullptr;
  int framesSwapped = 0;
  ASSERT_TRUE(waitUntil([&] {
    if (!surface) {
      surface = findVisible<QOpenGLWidget>(QStringLiteral("player-native-surface"));
      if (!surface) {
        for (QOpenGLWidget *gl : findVisible("player-page")->findChildren<QOpenGLWidget *>())
          if (gl->isVisible()) surface = gl;
      }
      if (surface) QObject::connect(surface, &QOpenGLWidget::frameSwapped, [&framesSwapped] { ++framesSwapped; });
    }
    return framesSwapped > 0;
  })) << visibleTree().toStdString();
  // The first frames swapped may still be the empty surface: wait for one with a picture in it.
  EXPECT_TRUE(waitUntil([&] {
    const QImage frame = surface->grabFramebuffer();
    return !frame.isNull() &&
           frame.pixel(frame.width() / 4, frame.height() / 2) != frame.pixel(frame.width() * 3 / 4, frame.height() / 2);
  })) << "the video area shows no picture";
  // The controls hide a few seconds into playback (the wait for a picture may take longer than that on a
  // loaded machine); a tap on the video brings them back, as it would for a user.
  if (!findVisible(QStringLiteral("player-subtitle-button"))) click(findVisible(QStringLiteral("player-surface-tap")));
  click(waitForVisible("player-subtitle-button"));
  ASSERT_TRUE(waitForVisible("subtitle-panel"));
  EXPECT_TRUE(waitUntil([] {
    for (auto *title : findVisible("subtitle-panel")->findChildren<QLabel *>(QStringLiteral("subtitle-entry-title")))
      if (title->isVisible() && title->text().contains(QStringLiteral("clip"))) return true;
    return false;
  })) << "the subtitle beside the video is not listed:\n"
      << visibleTree().toStdString();
}

TEST(AppSession, RestartKeepsTheAccountAndReachesTheSeeder) {
  OVRA_SESSION_RUN(run);
  ASSERT_TRUE(openMine());
  EXPECT_TRUE(waitUntil([] { return mineAccountName() == kFirstName; })) << "not signed in after the restart";

  ASSERT_TRUE(openTab(2));
  ASSERT_TRUE(waitForVisible("transfer_page"));
  for (const char *file : {kVideoFile, kSubtitleFile}) {
    EXPECT_TRUE(waitUntil([&] { return transferListWith(file) != nullptr; })) << "no row for " << file;
    const auto task = taskOf(*run, file);
    ASSERT_TRUE(task) << file;
    if (task->status != QStringLiteral("completed")) {
      if (kCompletedRowOffersPlay)
        ADD_FAILURE() << file << " is " << task->status.toStdString() << " after the restart";
      else
        noteKnownFault(*run, "a completed row turns back to downloading");
    }
    EXPECT_TRUE(sameBytes(downloadedPath(*run, file), run->seededFile(file))) << file;
  }

  // Another file of the same resource: the engine must reach the link's peer again.
  ASSERT_TRUE(openTab(1));
  ASSERT_TRUE(clickRowWhenShown("cloud_resource_list", kTorrentName));
  ASSERT_TRUE(waitForVisible("resource_folder_page"));
  ASSERT_TRUE(downloadFiles({kExtraFile}));
  const auto extra = waitForTask(
      *run, kExtraFile, [](const TaskRow &t) { return t.status == "completed"; }, 120000);
  if (!kRestartReachesPeers && !(extra && extra->status == "completed")) {
    noteKnownFault(*run, "after a restart, downloads do not reach the link's peers");
    return;
  }
  ASSERT_TRUE(extra && extra->status == "completed") << "the download after the restart did not complete";
  EXPECT_TRUE(swarm::fileMatches(downloadedPath(*run, kExtraFile).toStdString(),
                                 std::string(kTorrentName) + "/" + kExtraFile, kExtraFileSize));
}

TEST(AppSession, SecondAccountRegisters) {
  OVRA_SESSION_RUN(run);
  ASSERT_TRUE(openMine());
  ASSERT_TRUE(waitUntil([] { return !mineAccountName().isEmpty() || findVisible("signed_out_login_button"); }));
  if (!mineAccountName().isEmpty()) ASSERT_TRUE(signOut());
  ASSERT_TRUE(registerAccount(*run, kSecondEmail, kPassword, kSecondName));
  QTest::qWait(2000);
  EXPECT_EQ(mineAccountName(), kSecondName);
}

TEST(AppSession, SecondAccountSeesOnlyItsOwnCloudList) {
  OVRA_SESSION_RUN(run);
  ASSERT_TRUE(openMine());
  ASSERT_TRUE(waitUntil([] { return mineAccountName() == kSecondName; })) << "the second account is not signed in";
  ASSERT_TRUE(openTab(1));
  EXPECT_TRUE(waitForVisible("cloud_empty_state")) << "the new account's cloud list is not empty";
  EXPECT_FALSE(hasRow(findVisible<QAbstractItemView>("cloud_resource_list"), kTorrentName))
      << "the new account sees the first account's resource";
}

}  // namespace
}  // namespace ovra::e2e
