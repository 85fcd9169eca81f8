// Starts the real program on a real X server and closes its window the way a window manager does.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <X11/Xlib.h>

namespace ovra {
namespace {

// The id of a viewable top-level window titled exactly "Orvane", or 0.
unsigned long findViewableWindow() {
  QProcess tree;
  tree.start("xwininfo", {"-root", "-tree"});
  if (!tree.waitForFinished(10000)) return 0;
  static const QRegularExpression line(R"(^\s*(0x[0-9a-fA-F]+) "Orvane":)", QRegularExpression::MultilineOption);
  auto matches = line.globalMatch(QString::fromUtf8(tree.readAllStandardOutput()));
  while (matches.hasNext()) {
    const QString id = matches.next().captured(1);
    QProcess info;
    info.start("xwininfo", {"-id", id});
    if (info.waitForFinished(10000) && info.readAllStandardOutput().contains("Map State: IsViewable"))
      return id.toULong(nullptr, 16);
  }
  return 0;
}

// What a window manager sends when the user clicks the close button.
bool sendDeleteWindow(unsigned long window) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

// Starts `program`, waits for its window, closes it and checks that the program ended with exit code 0.
void expectWindowAppearsAndCloseExitsWithZero(const QString &program) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, {});
  ASSERT_TRUE(process.waitForStarted(10000));

  unsigned long window = 0;
  QDeadlineTimer deadline(30000);
  // Polls the X server; each xwininfo run is the pacing, there is no clock to fake in another process.
  while (!window && !deadline.hasExpired() && process.state() == QProcess::Running) {
    window = findViewableWindow();
    if (!window) process.waitForFinished(100);
  }
  if (!window) process.kill();
  ASSERT_NE(window, 0ul) << "no viewable window titled Orvane appeared";

  ASSERT_TRUE(sendDeleteWindow(window));
  ASSERT_TRUE(process.waitForFinished(30000)) << "closing the window did not end the program";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the program crashed on its way out";
  EXPECT_EQ(process.exitCode(), 0);
}

TEST(HostProgramE2eTest, WindowAppearsAndClosingItExitsWithZero) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  expectWindowAppearsAndCloseExitsWithZero(QStringLiteral(OVRA_HOST_EXECUTABLE));
}

// The same program with the minimal stand-in module in its data folder: tells a fault of the host apart
// from one of the app when the test above fails.
TEST(HostProgramE2eTest, WithTheStandInModuleClosingExitsWithZero) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(OVRA_HOST_EXECUTABLE), dir.path() + "/ovra"));
  ASSERT_TRUE(QFile::link(QStringLiteral(OVRA_TEST_APP_DATA_DIR), dir.path() + "/data"));
  expectWindowAppearsAndCloseExitsWithZero(dir.path() + "/ovra");
}

}  // namespace
}  // namespace ovra
