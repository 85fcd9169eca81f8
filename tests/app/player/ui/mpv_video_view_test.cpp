/*
 * Checks that decoded video really reaches the widget's framebuffer, by playing a generated clip
 * and counting bright pixels in a grabbed frame. Each test joins a player and a view through the
 * player's kernel and varies the order: view first, file first, or a view moved between two hosts.
 * The steps are asynchronous, so a test waits for a render context or for drawn frames before it
 * looks at the picture. Real OpenGL is needed, so main picks the Qt platform before the
 * application exists and the fixture skips the tests without an X server.
 */
#include "app/player/ui/mpv_video_view.h"
#include "app/player/domain/windows_player.h"
#include "support/media/test_media.h"
#include "support/wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace ovra {
namespace {

using namespace std::chrono_literals;

using testing::waitUntil;

// How many pixels of the frame are clearly not black.
int litPixels(const QImage &frame) {
  // Samples every fourth pixel both ways, which is enough to tell a picture from black: a 320 by
  // 240 frame gives 80 x 60 = 4800 samples, and the tests ask for more than 100 lit ones.
  int lit = 0;
  for (int y = 0; y < frame.height(); y += 4) {
    for (int x = 0; x < frame.width(); x += 4) {
      if (qGray(frame.pixel(x, y)) > 40) {
        ++lit;
      }
    }
  }
  return lit;
}

struct VideoViewTest : ::testing::Test {
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "no X server (run under xvfb-run)";
    }
  }
  // Runs the player's open to its end and tells whether it succeeded. An exception from the open
  // becomes the failed flag, and done is set either way, so a failing open ends the wait at once
  // instead of using up the timeout.
  bool openClip(WindowsPlayer &player) {
    bool done = false;
    bool failed = false;
    auto run = [](WindowsPlayer *p, bool *doneFlag, bool *failedFlag) -> QCoro::Task<void> {
      try {
        co_await p->open(QStringLiteral("player-page"), testing::testMedia().mp4, PlayerDuration(0), {});
      } catch (...) {
        *failedFlag = true;
      }
      *doneFlag = true;
    };
    auto task = run(&player, &done, &failed);
    return waitUntil([&done] { return done; }) && !failed;
  }
};

TEST_F(VideoViewTest, DrawsDecodedFramesThroughTheRenderApi) {
  WindowsPlayer player(MpvKernel::Options{{"ao", "null"}});
  MpvVideoView view(&player.kernel());
  view.resize(320, 240);
  view.show();
  // The render context comes with the shown widget, not with its construction, so the file is
  // opened after it is there.
  ASSERT_TRUE(waitUntil([&] { return view.hasRenderContext(); }));
  ASSERT_TRUE(openClip(player));
  ASSERT_TRUE(waitUntil([&] { return view.videoFramesDrawn() > 5; }));
  EXPECT_GT(litPixels(view.grabFramebuffer()), 100);
}

TEST_F(VideoViewTest, ViewMadeAfterTheOpenStillGetsTheVideo) {
  WindowsPlayer player(MpvKernel::Options{{"ao", "null"}});
  ASSERT_TRUE(openClip(player));
  MpvVideoView view(&player.kernel());
  view.resize(320, 240);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.videoFramesDrawn() > 5; }));
  EXPECT_GT(litPixels(view.grabFramebuffer()), 100);
}

// Pages come and go; the backend's one view waits in their window between them, so its render context
// (and the kernel's video output with it) is ready when the next page's file opens.
TEST_F(VideoViewTest, BackendViewOutlivesItsHostWithinTheWindow) {
  WindowsPlayer player(MpvKernel::Options{{"ao", "null"}});
  QWidget window;
  window.resize(320, 240);
  window.show();
  auto *firstHost = new QWidget(&window);
  firstHost->resize(320, 240);
  firstHost->show();
  MpvVideoView *view = player.videoOutput(firstHost);
  view->resize(320, 240);
  ASSERT_TRUE(waitUntil([&] { return view->hasRenderContext(); }));

  // Deleting a QWidget deletes its children. The view must therefore be parked out of the host
  // first, or it would be destroyed along with it.
  player.parkVideoOutput(firstHost);
  delete firstHost;
  auto *secondHost = new QWidget(&window);
  secondHost->resize(320, 240);
  secondHost->show();
  ASSERT_EQ(player.videoOutput(secondHost), view);
  EXPECT_TRUE(view->hasRenderContext());
  EXPECT_EQ(view->parentWidget(), secondHost);

  ASSERT_TRUE(openClip(player));
  ASSERT_TRUE(waitUntil([&] { return view->videoFramesDrawn() > 5; }));
  EXPECT_GT(litPixels(view->grabFramebuffer()), 100);
}

}  // namespace
}  // namespace ovra

// The platform variable is read when QApplication is constructed, so it has to be set before that.
// Without a display an explicit choice is kept, and offscreen is the fallback.
int main(int argc, char **argv) {
  // The view needs real OpenGL: use the X server when there is one, whatever the test environment says.
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
