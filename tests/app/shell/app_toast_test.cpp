/*
 * Toasts, local file opening and the link sheet are exercised here through their public calls,
 * with fakes in place of time and the desktop. showAppToast is never handed a host: it finds the
 * one that is alive, so the fixture builds a ToastHost before a toast is shown, and the fallback
 * test needs none to be left. Toast time moves when a test advances its FakeClock, which lets
 * expiry be checked to the millisecond. The opener gets a launch function that records URLs, so
 * what would have reached the system can be compared with the returned Result.
 */
#include "app/shell/notice/app_toast.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/ui/theme.h"
#include "support/clock/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ovra::toast_test {

using std::chrono::milliseconds;

class ToastHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<ToastHost>(clock);
    host->resize(800, 600);
  }
  // Gives an empty string when no title label exists, so a missing toast fails the text comparison
  // instead of dereferencing null.
  QString shownTitle() const {
    auto *title = host->findChild<QLabel *>(QStringLiteral("app-notice-title"));
    return title ? title->text() : QString();
  }

  // Declared before the host because members are destroyed in reverse order: the host, which holds
  // timers on this clock, has to go first.
  testing::FakeClock clock;
  std::unique_ptr<ToastHost> host;
};

TEST_F(ToastHostTest, ARequestLikeTheShownOneIsIgnoredAndKeepsTheFirstTimer) {
  showAppToast(QStringLiteral("  已收到你的反馈 "));
  EXPECT_EQ(shownTitle(), QStringLiteral("已收到你的反馈"));
  clock.advance(milliseconds(2000));
  showAppToast(QStringLiteral("  已收到你的反馈 "));
  // An ignored request leaves the sequence at 1; a replacement, as in the next test, raises it to
  // 2.
  EXPECT_EQ(host->sequence(), 1);
  // 2000 + 800 reaches the 2800 ms lifetime counted from the first call. Had the second call
  // restarted the timer, the toast would stay until 4800.
  clock.advance(milliseconds(800));
  EXPECT_FALSE(host->current().has_value());
  EXPECT_EQ(host->card(), nullptr);
}

// Both calls carry the same text, so the tone alone has to make the second request count as a
// different toast.
TEST_F(ToastHostTest, AnotherToneReplacesTheToastAndRestartsItsTime) {
  showAppToast(QStringLiteral("保存失败"), nullptr, kDefaultToastDuration, std::nullopt, AppNoticeKind::info);
  clock.advance(milliseconds(2000));
  showAppToast(QStringLiteral("保存失败"), nullptr, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
  EXPECT_EQ(host->sequence(), 2);
  EXPECT_EQ(host->findChild<QLabel *>(QStringLiteral("app-notice-icon"))->property("icon").toString(),
            QStringLiteral("circle-alert"));
  // The replacement came at 2000, so this reaches 4799. A leftover timer of the first toast would
  // fire at 2800, inside this step, and wrongly close the second.
  clock.advance(milliseconds(2799));
  EXPECT_TRUE(host->current().has_value());
  clock.advance(milliseconds(1));
  EXPECT_FALSE(host->current().has_value());
}

// The card and its title follow the theme of the window they are shown in: on a dark page the card is
// dark and its title stays readable on it.
TEST(ToastCardTheme, TheCardAndItsTitleFollowTheThemeTheyAreShownIn) {
  for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
    testing::FakeClock clock;
    QWidget window;
    setThemeBrightness(&window, brightness);
    // Owned by the window, so each pass deletes its host before the next one creates another. The
    // clock is declared before the window and outlives both.
    auto *host = new ToastHost(clock, &window);
    host->resize(800, 600);
    showAppToast(QStringLiteral("已收到你的反馈"));
    ASSERT_NE(host->card(), nullptr);
    const QImage card = host->card()->grab().toImage();
    // The sample has to hit bare card, not text: the middle column, 6 pixels above the bottom
    // edge.
    const QColor surface = card.pixelColor(card.width() / 2, card.height() - 6);
    EXPECT_EQ(surface, QColor(brightness == Brightness::dark ? "#1A1A1A" : "#FFFFFF"));
    const QColor text =
        host->findChild<QLabel *>(QStringLiteral("app-notice-title"))->palette().color(QPalette::WindowText);
    // Lightness runs from 0 to 255. On #1A1A1A (26) the text must be lighter than 176, on #FFFFFF
    // (255) darker than 105.
    EXPECT_GT(std::abs(text.lightness() - surface.lightness()), 150)
        << text.name().toStdString() << " on " << surface.name().toStdString();
  }
}

TEST_F(ToastHostTest, TheCallersDurationIsKept) {
  showAppToast(QStringLiteral("已复制"), nullptr, milliseconds(4500));
  clock.advance(milliseconds(4499));
  EXPECT_TRUE(host->current().has_value());
  clock.advance(milliseconds(1));
  EXPECT_FALSE(host->current().has_value());
}

TEST_F(ToastHostTest, TheActionButtonNeedsBothALabelAndACallbackAndClosesTheToastFirst) {
  // A label without a callback leaves nothing to run, so no button is built.
  showAppToast(QStringLiteral("无按钮"), nullptr, kDefaultToastDuration, QStringLiteral("去看看"));
  EXPECT_EQ(host->findChild<QPushButton *>(QStringLiteral("app-notice-action")), nullptr);

  bool toastGoneWhenCalled = false;
  // The callback records whether the toast was already gone when it ran, which a check after the
  // click could not tell apart from closing afterwards.
  showAppToast(QStringLiteral("有按钮"), nullptr, kDefaultToastDuration, QStringLiteral("去看看"),
               AppNoticeKind::success,
               [this, &toastGoneWhenCalled] { toastGoneWhenCalled = !host->current().has_value(); });
  auto *button = host->findChild<QPushButton *>(QStringLiteral("app-notice-action"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(toastGoneWhenCalled);
  // Closing through the button must cancel the expiry timer too.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ToastFallbackTest, WithoutAHostTheMessageGoesToASnackBarOnTheMessenger) {
  ASSERT_EQ(ToastHost::active(), nullptr);
  QWidget page;
  page.resize(400, 300);
  showAppToast(QStringLiteral("第一条"), &page);
  showAppToast(QStringLiteral("第二条"), &page, kDefaultToastDuration, QStringLiteral("重试"), AppNoticeKind::error,
               [] {});
  // The test runs no event loop before this search, so a first bar merely waiting in deleteLater
  // would still be a child of the page and make the count 2.
  const auto bars = page.findChildren<QWidget *>(QStringLiteral("app-snack-bar"));
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars.front()->findChild<QLabel *>()->text(), QStringLiteral("第二条"));
  EXPECT_NE(bars.front()->findChild<QPushButton *>(QStringLiteral("app-snack-bar-action")), nullptr);
}

class LocalFileOpenerTest : public ::testing::Test {
 protected:
  // The content is the same harmless text for every file, so a refusal can rest only on the name
  // or the permissions. Setting executable adds the owner's execute bit.
  QString makeFile(const QString &name, bool executable = false) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
  }
  // Builds a new opener per call, while launched keeps collecting over the whole test.
  // systemAnswer is what the pretend desktop reports back.
  Result<void> open(const QString &path, bool systemAnswer = true) {
    LocalFileOpener opener([this, systemAnswer](const QUrl &url) {
      launched.push_back(url);
      return systemAnswer;
    });
    return opener.openFile(path);
  }

  QTemporaryDir dir;
  std::vector<QUrl> launched;
};

TEST_F(LocalFileOpenerTest, ProgramsAndLaunchersAreRefusedWithoutReachingTheSystem) {
  // movie.mp4 is refused for its execute bit despite the media suffix. setup.EXE and tool.AppImage
  // need a match that ignores case, and movie.mkv.exe must be judged by its last suffix.
  const QString refused[] = {
      makeFile(QStringLiteral("movie.mp4"), true), makeFile(QStringLiteral("setup.EXE")),
      makeFile(QStringLiteral("run.sh")),          makeFile(QStringLiteral("game.desktop")),
      makeFile(QStringLiteral("tool.AppImage")),   makeFile(QStringLiteral("install.msi")),
      makeFile(QStringLiteral("a.bat")),           makeFile(QStringLiteral("b.cmd")),
      makeFile(QStringLiteral("c.ps1")),           makeFile(QStringLiteral("d.jar")),
      makeFile(QStringLiteral("movie.mkv.exe")),
  };
  for (const auto &path : refused) {
    const auto result = open(path);
    ASSERT_TRUE(result.isFailure()) << path.toStdString();
    EXPECT_EQ(result.error()->code(), AppErrorCode::fileOpenUnavailable);
    EXPECT_FALSE(result.error()->retryable());
  }
  // A link with a harmless name that points at a program is refused as well.
  const QString link = dir.filePath(QStringLiteral("trailer.mp4"));
  // The target has no execute bit, so refusing the link means following it and judging the suffix
  // of payload.sh.
  ASSERT_TRUE(QFile::link(makeFile(QStringLiteral("payload.sh")), link));
  EXPECT_TRUE(open(link).isFailure());
  EXPECT_TRUE(launched.empty());
}

TEST_F(LocalFileOpenerTest, OrdinaryFilesAndFoldersOpenAsFileUris) {
  const QString movie = makeFile(QStringLiteral(" 电影 01.mkv"));
  EXPECT_TRUE(open(movie).isSuccess());
  // Folders usually carry execute bits on Unix, where they permit entry, so the program check must
  // not apply to them.
  EXPECT_TRUE(open(dir.path()).isSuccess());
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], QUrl::fromLocalFile(movie));  // the leading space of the name is kept
  EXPECT_TRUE(launched[0].isLocalFile());
}

TEST_F(LocalFileOpenerTest, FailuresCarryTheirOwnTexts) {
  struct Case {
    QString path;
    bool systemAnswer;
    QString message;
  };
  // A path of blanks counts as empty. The last case passes the checks and fails because the system
  // answers false.
  const Case cases[] = {
      {QStringLiteral("   "), true, QStringLiteral("本机文件路径为空")},
      {QString(), true, QStringLiteral("本机文件路径为空")},
      {makeFile(QStringLiteral("notes.unknownext")), false, QStringLiteral("系统中没有能打开这个文件的应用")},
  };
  for (const auto &c : cases) {
    const auto result = open(c.path, c.systemAnswer);
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error()->message(), c.message);
  }
  EXPECT_EQ(launched.size(), 1u);  // the empty paths never reached the system

  // An exception from the launcher must not escape openFile; it comes back as a failure that keeps
  // the cause.
  LocalFileOpener throwing([](const QUrl &) -> bool { throw std::runtime_error("no desktop"); });
  const auto failed = throwing.openFile(makeFile(QStringLiteral("x.txt")));
  ASSERT_TRUE(failed.isFailure());
  EXPECT_EQ(failed.error()->message(), QStringLiteral("打开本机文件失败"));
  EXPECT_TRUE(failed.error()->cause());
}

}  // namespace ovra::toast_test

#include "app/shell/notice/app_sheet.h"

namespace ovra::toast_test {

TEST(AppSheetTest, TheSheetShowsTheLinkAndTheCallCompletesWhenItCloses) {
  QWidget window;
  window.resize(800, 600);
  bool done = false;
  // Pointers are passed as arguments because a coroutine copies its parameters into its frame,
  // while captures would stay in the lambda object.
  auto opener = [](QWidget *w, bool *flag) -> QCoro::Task<void> {
    co_await showAppSheet(w, QStringLiteral("magnet:?xt=urn:btih:abc"));
    *flag = true;
  };
  // A QCoro task starts at once and runs to its first suspension, so the sheet can be looked up
  // right after this call.
  auto task = opener(&window, &done);
  auto *link = window.findChild<QLabel *>(QStringLiteral("link_sheet_link"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), QStringLiteral("magnet:?xt=urn:btih:abc"));
  EXPECT_FALSE(done);

  // A tap on the dimmed barrier closes the sheet.
  auto *barrier = window.findChild<QWidget *>(QStringLiteral("app_sheet_barrier"));
  ASSERT_NE(barrier, nullptr);
  // The point is near the barrier's corner, since mouseClick would otherwise aim at the centre.
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 10));
  QCoreApplication::processEvents();
  EXPECT_TRUE(done);
}

TEST(AppSheetTest, WithoutAContextNothingOpens) {
  bool done = false;
  auto opener = [](bool *flag) -> QCoro::Task<void> {
    co_await showAppSheet(nullptr, QStringLiteral("x"));
    *flag = true;
  };
  auto task = opener(&done);
  // No events are processed first: with a null widget the await has to finish without waiting for
  // anything.
  EXPECT_TRUE(done);
}

}  // namespace ovra::toast_test
