/*
 * Takes the host window through its life: hidden creation, the first frame that shows it, messages
 * from worker threads, and closing. Each test builds a HostWindow from an EngineProject and calls
 * create() before it touches the handle or the view controller, then runs Qt's event loop until a
 * condition holds. One test loads the real app module; the others use a minimal one that reports
 * its arguments on a channel, or a folder from which no app can start.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <dlfcn.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "embedding/app_engine.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/view_controller.h"
#include "host/torrent/ui_task_message.h"
#include "host/window/host_window.h"
#include "host/window/plugin_registrant.h"
#include "support/wait.h"

namespace ovra {
namespace {

// Processes events until `done` holds or five seconds pass; the wait is on events, not on a clock.
bool pumpUntil(const std::function<bool()> &done) { return testing::waitUntil(done, 5000); }

// The real app module of this build, next to the real program.
std::string realAppDataDir() { return OVRA_REAL_APP_DATA_DIR; }

// Project for the minimal module, which sends its arguments back as the call "started" as soon as
// it is entered.
EngineProject testAppProject(std::vector<std::string> arguments = {}) {
  EngineProject project(OVRA_TEST_APP_DATA_DIR);
  project.setEntrypointArguments(std::move(arguments));
  return project;
}

TEST(HostWindowTest, OpensHiddenAndShowsAfterTheAppsFirstFrame) {
  const QString modulePath = QString::fromStdString(realAppDataDir()) + "/libapp.so";
  ASSERT_TRUE(QFile::exists(modulePath)) << "build the app target first: " << modulePath.toStdString();
  // The braces matter: with parentheses this line would declare a function named window instead of
  // an object.
  HostWindow window{EngineProject(realAppDataDir())};
  ASSERT_TRUE(window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820}));

  QWidget *handle = window.getHandle();
  ASSERT_NE(handle, nullptr);
  // The test has not run the event loop since create(), so this sees the state before any frame
  // event is handled.
  EXPECT_FALSE(handle->isVisible()) << "shown before the app drew anything";
  EXPECT_EQ(handle->windowTitle(), QStringLiteral("Orvane"));
  // The real module's root view sits in the host's view, which covers the whole client area.
  QWidget *view = window.viewController()->view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), handle);
  // Direct children only: the app's root view must hang immediately below the host's view.
  EXPECT_FALSE(view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) << "no app view hosted";
  EXPECT_EQ(window.viewController()->view()->geometry(), window.getClientArea());

  ASSERT_TRUE(pumpUntil([&] { return handle->isVisible(); }));
  // Compares whole vectors, so an extra plugin or a changed registration order fails as well as a
  // missing one.
  EXPECT_EQ(window.viewController()->engine()->registeredPluginNames(),
            (std::vector<std::string>{kFileSelectionPlugin, kVideoPlayerSupportPlugin, kVideoPlayerPlugin,
                                      kShareSheetPlugin, kSqlitePlugin, kUrlLauncherPlugin}));
}

TEST(HostWindowTest, EntryArgumentsReachTheAppUnchanged) {
  // Each entry is a way to lose text: an option, non-ASCII characters, an empty string that could
  // be dropped, and a space that could split one argument in two.
  const std::vector<std::string> arguments{"--open", "magnet:?xt=urn:btih:0123&dn=电影", "", "a b"};
  HostWindow window(testAppProject(arguments));
  ASSERT_TRUE(window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820}));

  std::optional<EncodableValue> received;
  MethodChannel channel(window.viewController()->messenger(), "test/app", &StandardMethodCodec::instance());
  // The module was entered during create() and has already sent "started". The handler still gets
  // it because delivery waits for the event loop, which first runs in the pump below.
  channel.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
    if (call.methodName() == "started") received = call.arguments();
    result->success();
  });
  ASSERT_TRUE(pumpUntil([&] { return received.has_value(); }));
  EncodableList expected(arguments.begin(), arguments.end());
  EXPECT_EQ(*received, EncodableValue(expected));
}

TEST(HostWindowTest, MissingOrBrokenModuleFailsCreation) {
  QTemporaryDir empty;
  QTemporaryDir noEntry;
  ASSERT_TRUE(empty.isValid() && noEntry.isValid());
  // A real shared library without the entry point: the embedding library itself.
  const QString embeddingLibrary = QStringLiteral(OVRA_EMBEDDING_LIBRARY);
  ASSERT_TRUE(QFile::copy(embeddingLibrary, noEntry.path() + "/libapp.so")) << embeddingLibrary.toStdString();

  // The field why is a fragment that must occur in the error text, so the two failures cannot be
  // mistaken for each other.
  struct Case {
    const char *name;
    QString dataDir;
    const char *why;
  };
  const Case cases[] = {
      {"no module", empty.path() + "/data", "app module not loaded"},
      {"no entry point", noEntry.path(), "app entry point missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The view controller is built directly because it carries the reason. On failure the object
    // still exists, with null engine and view; HostWindow reduces the same failure to a false from
    // create().
    ViewController controller(100, 100, EngineProject(c.dataDir.toStdString()));
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
    EXPECT_NE(controller.errorString().find(c.why), std::string::npos) << controller.errorString();

    HostWindow window{EngineProject(c.dataDir.toStdString())};
    EXPECT_FALSE(window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820}));
  }
}

// The shape of the torrent channel host's queue: workers append under a lock and post one message per
// task; the UI thread swaps the queue out and runs it.
class TestUiTaskQueue {
 public:
  // The window is only the target of the posted events; the queue does not own it.
  explicit TestUiTaskQueue(QObject *window) : window_(window) {}
  // Callable from any thread. The task is stored before its message is posted, so the drain that a
  // message triggers finds it. The lock is released in between, so the UI thread need not wait for
  // the post.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    QCoreApplication::postEvent(window_, new QEvent(static_cast<QEvent::Type>(kUiTaskMessage)));
  }
  // Tasks run outside the lock, so one of them may call post() without deadlock. A drain takes
  // everything queued so far: if three tasks precede the first message, that drain runs all three
  // and the next two find nothing.
  void drain() {
    ++drains;
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto &task : batch) task();
  }
  int drains = 0;

 private:
  QObject *window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

TEST(HostWindowTest, UiTasksPostedFromWorkersRunOnTheUiThreadInOrder) {
  HostWindow window(testAppProject());
  ASSERT_TRUE(window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820}));
  TestUiTaskQueue queue(window.getHandle());
  window.setUiTaskDrainer([&queue] { queue.drain(); });

  constexpr int kWorkers = 4;
  constexpr int kTasksEach = 200;
  // One list per worker, filled by the tasks rather than by the workers. As those run on the UI
  // thread, no lock is needed.
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> offUiThread{0};
  QThread *uiThread = QThread::currentThread();
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int n = 0; n < kTasksEach; ++n)
        queue.post([&, w, n] {
          if (QThread::currentThread() != uiThread) ++offUiThread;
          seen[w].push_back(n);
        });
    });
  }
  // Joining blocks the UI thread, so all 4 * 200 = 800 tasks are queued before the event loop runs
  // again.
  for (auto &worker : workers) worker.join();
  size_t total = 0;
  ASSERT_TRUE(pumpUntil([&] {
    // The predicate is evaluated repeatedly, so the sum must start from zero each time.
    total = 0;
    for (const auto &s : seen) total += s.size();
    return total == size_t(kWorkers * kTasksEach);
  })) << total
      << " tasks ran in " << queue.drains << " drains";
  EXPECT_EQ(offUiThread.load(), 0);
  // Only the order within one worker is promised: each list must read 0 to 199, while the workers
  // may interleave freely.
  for (const auto &s : seen) {
    std::vector<int> expected(kTasksEach);
    for (int n = 0; n < kTasksEach; ++n) expected[n] = n;
    EXPECT_EQ(s, expected);
  }
}

TEST(HostWindowTest, ClosingDestroysTheViewAndIgnoresLateUiMessages) {
  HostWindow window(testAppProject());
  ASSERT_TRUE(window.create(QStringLiteral("Orvane"), {10, 10}, {1360, 820}));
  int drains = 0;
  window.setUiTaskDrainer([&drains] { ++drains; });
  // QPointer turns null when its widget is destroyed, which lets the checks after close() look at
  // widgets that may be gone.
  QPointer<QWidget> handle = window.getHandle();
  QPointer<QWidget> view = window.viewController()->view();
  ASSERT_TRUE(pumpUntil([&] { return handle->isVisible(); }));

  // Posted before close(), so the message is still pending when the window goes away.
  QCoreApplication::postEvent(handle, new QEvent(static_cast<QEvent::Type>(kUiTaskMessage)));
  handle->close();
  EXPECT_EQ(window.getHandle(), nullptr);
  EXPECT_EQ(window.viewController(), nullptr);
  EXPECT_TRUE(view.isNull()) << "the app's view goes with the window";
  // The accessors and the app's view are cleared within close(), but the window widget itself may
  // be deleted later from the event loop. Once it is gone, no pending message can reach it, so the
  // drain count below is final.
  ASSERT_TRUE(pumpUntil([&] { return handle.isNull(); }));
  EXPECT_EQ(drains, 0) << "a message that arrives after the window is gone drains nothing";
  // Its code may still back objects that outlive the window: the module stays mapped.
  const std::string module = std::string(OVRA_TEST_APP_DATA_DIR) + "/libapp.so";
  // RTLD_NOLOAD loads nothing and returns a handle only if the library is already mapped.
  EXPECT_NE(dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the app module was unloaded";
}

}  // namespace
}  // namespace ovra
