// The transfer page offscreen with recording actions: bulk toasts, the empty page, copy and open
// without a local file, and the play route.

#include "app/downloads/ui/transfer_page.h"
#include "app/downloads/ui/transfer_task_model.h"
#include "app/shell/ui/placeholders.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace ovra {
namespace {

// These tests drive a TransferPage through its own methods and check what comes out in recorded
// actions, toasts, routes and widget geometry. A test builds entries with pageEntryOf, hands the
// page callbacks that write into a shared Recorder, sets the user state and then the entries, and
// waits for the page's coroutines with awaitTask. Tests that measure rows or click buttons also
// show the page and let events run through settleTransferPage first. The offset given to
// pageEntryOf spaces creation times in seconds, and the entries carry no local path, which the
// copy test relies on.
TaskListEntry pageEntryOf(const QString &id, TaskStatus status, int offset) {
  TaskListEntry e;
  e.task.id = id;
  e.task.status = status;
  e.task.progress = 0.3;
  e.task.speed = status == TaskStatus::downloading ? 100 : 0;
  e.task.createdAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(offset);
  e.fileName = id + QStringLiteral(".mkv");
  e.mediaType = QStringLiteral("video");
  return e;
}

// Completes without suspending, so a page awaiting an action gets its result straight away, with
// no timer or thread involved.
QCoro::Task<Result<void>> answer(Result<void> result) { co_return result; }

// Holds what the page asked for, in call order. The test and the action lambdas share one instance
// through a shared_ptr, so it outlives whichever of them goes first.
struct Recorder {
  QStringList calls;
  std::vector<std::pair<QString, AppNoticeKind>> toasts;
  QStringList routes;
};

// Fills in just the four actions these tests need; a test that needs another one, such as
// redownload, sets it on the returned struct before building the page.
TransferPageActions recordingActions(std::shared_ptr<Recorder> r) {
  TransferPageActions a;
  a.pauseTask = [r](QString id) {
    r->calls << QStringLiteral("pause:") + id;
    // The call is logged before this check, so a refused pause still counts in calls. Task "b" is
    // the one that fails, which gives the bulk test its mixed outcome.
    if (id == QStringLiteral("b"))
      return answer(Failure(AppError::create(AppErrorCode::validationFailed, QStringLiteral("当前状态不能暂停"))));
    return answer(Success());
  };
  a.startTaskNow = [r](QString id) {
    r->calls << QStringLiteral("start:") + id;
    return answer(Success());
  };
  a.toast = [r](const QString &text, AppNoticeKind kind) { r->toasts.emplace_back(text, kind); };
  a.openRoute = [r](const QString &location) { r->routes << location; };
  return a;
}

// Tasks a, b and c can be paused and the completed d is left out, so three calls are made. Two
// succeed and b is refused, and the batch is summed up in a single toast instead of one per task.
TEST(TransferPage, PauseAllReportsSuccessesAndTheFirstFailure) {
  auto r = std::make_shared<Recorder>();
  TransferPage page(recordingActions(r), [] { return new QWidget; });
  page.setUserState(TransferUserState::signedIn);
  page.setEntries({pageEntryOf(QStringLiteral("a"), TaskStatus::downloading, 0),
                   pageEntryOf(QStringLiteral("b"), TaskStatus::queued, 1),
                   pageEntryOf(QStringLiteral("c"), TaskStatus::waiting, 2),
                   pageEntryOf(QStringLiteral("d"), TaskStatus::completed, 3)});
  EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("transfer_bulk_button"))->text(), QStringLiteral("全部暂停"));
  testing::awaitTask(page.runBulkAction(BulkAction::pauseAll));
  EXPECT_EQ(r->calls.size(), 3);
  ASSERT_EQ(r->toasts.size(), 1u);
  // The count covers a and c, and the reason after the comma is the message of the error returned
  // for b. A partly failed batch is reported as info, while the fully successful one below is
  // reported as success.
  EXPECT_EQ(r->toasts[0].first, QStringLiteral("已暂停 2 个任务，其余失败：当前状态不能暂停"));
  EXPECT_EQ(r->toasts[0].second, AppNoticeKind::info);

  // Only paused tasks: the header offers to start them all.
  r->toasts.clear();
  // Replaces the whole list, so none of the four earlier tasks influences the button text or the
  // count that follows.
  page.setEntries({pageEntryOf(QStringLiteral("p1"), TaskStatus::paused, 0),
                   pageEntryOf(QStringLiteral("p2"), TaskStatus::paused, 1)});
  EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("transfer_bulk_button"))->text(), QStringLiteral("全部开始"));
  testing::awaitTask(page.runBulkAction(BulkAction::resumeAll));
  ASSERT_EQ(r->toasts.size(), 1u);
  EXPECT_EQ(r->toasts[0].first, QStringLiteral("已开始 2 个任务"));
  EXPECT_EQ(r->toasts[0].second, AppNoticeKind::success);
}

TEST(TransferPage, AnEmptyListShowsTheEmptyStateWithoutHeaderOrToast) {
  auto r = std::make_shared<Recorder>();
  TransferPage page(recordingActions(r), [] { return new QWidget; });
  page.setUserState(TransferUserState::signedIn);
  page.setEntries({});
  // The page is not shown in this test, so isVisible() would be false for any child. isHidden()
  // tells whether the header itself was explicitly hidden.
  EXPECT_TRUE(page.findChild<QWidget *>(QStringLiteral("transfer_header"))->isHidden());
  // Running the action with nothing to pause must finish quietly: a toast saying that zero tasks
  // were paused would be noise.
  testing::awaitTask(page.runBulkAction(BulkAction::pauseAll));
  EXPECT_TRUE(r->toasts.empty());
  auto *list = page.listView(TransferCategory::all);
  // The list shares a stacked widget with its empty state, so the list's parent is the stack, and
  // its current widget tells which of the two the user would see.
  auto *stack = qobject_cast<QStackedWidget *>(list->parentWidget());
  ASSERT_NE(stack, nullptr);
  EXPECT_NE(stack->currentWidget(), list);
  EXPECT_NE(qobject_cast<EmptyState *>(stack->currentWidget()), nullptr);
}

TEST(TransferPage, CopyWithoutALocalFileLeavesTheClipboardAndPlayOpensThePlayer) {
  auto r = std::make_shared<Recorder>();
  TransferPage page(recordingActions(r), [] { return new QWidget; });
  page.setUserState(TransferUserState::signedIn);
  // The space in the id is deliberate: it shows whether the play route escapes the id.
  page.setEntries({pageEntryOf(QStringLiteral("a b"), TaskStatus::downloading, 0)});
  // Seeds the clipboard with a known text, so finding it unchanged afterwards shows that the copy
  // action wrote nothing.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  testing::awaitTask(page.runTaskAction(QStringLiteral("a b"), TaskAction::copyPath));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  ASSERT_EQ(r->toasts.size(), 1u);
  EXPECT_EQ(r->toasts[0].first, QStringLiteral("这个文件还没有下载到本机"));
  testing::awaitTask(page.runTaskAction(QStringLiteral("a b"), TaskAction::play));
  // The id "a b" arrives as a%20b; an unescaped space would make a malformed query.
  EXPECT_EQ(r->routes, QStringList{QStringLiteral("/player?taskId=a%20b")});
}

// Keeps processing events until the time is up instead of stopping at the first idle moment, so
// delayed layouts and short timers started along the way also get their turn before geometry is
// read.
void settleTransferPage(int ms = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The ad slot is the first row of the list on screen: it scrolls with the tasks, follows the chosen
// category, takes the height it asks for (none once it hides itself) and outlives a wholesale reset.
TEST(TransferPage, TheAdSlotIsTheFirstRowOfTheListOnScreen) {
  auto r = std::make_shared<Recorder>();
  TransferPage page(recordingActions(r), [] { return new QWidget; });
  page.resize(900, 700);
  page.setUserState(TransferUserState::signedIn);
  std::vector<TaskListEntry> list{pageEntryOf(QStringLiteral("d"), TaskStatus::downloading, 0),
                                  pageEntryOf(QStringLiteral("c"), TaskStatus::completed, 1)};
  page.setEntries(list);
  // QPointer turns null if the widget is destroyed. The slot lives inside a list's viewport, so a
  // reset that deleted the row's widget would take it along, and the check after the reset would
  // notice.
  QPointer<QWidget> slot = new QWidget;
  slot->setFixedHeight(60);
  page.setTopBanner(slot);
  page.show();
  settleTransferPage();

  // Rectangles are in viewport coordinates, so a top of 0 means the upper edge of the visible
  // list. The view is looked up on each call because the test switches categories.
  const auto rowRect = [&page](TransferCategory category, int row) {
    QListView *view = page.listView(category);
    return view->visualRect(view->model()->index(row, 0));
  };
  QListView *all = page.listView(TransferCategory::all);
  ASSERT_EQ(all->model()->rowCount(), 4);  // the slot, two tasks, the end marker
  EXPECT_TRUE(all->viewport()->isAncestorOf(slot));
  EXPECT_TRUE(slot->isVisible());
  // The slot's fixed 60 pixels plus 10 that the row adds around it.
  EXPECT_EQ(rowRect(TransferCategory::all, 0).height(), 70);
  EXPECT_EQ(rowRect(TransferCategory::all, 1).top(), 70);  // the first task right under it
  // The last row says the list ends there.
  const auto endMarkerOf = [&page](TransferCategory category) {
    // The cast gives null when the last row has no widget or another kind of widget, so callers
    // check the result before reading its label.
    QListView *view = page.listView(category);
    return qobject_cast<ListEndMarker *>(view->indexWidget(view->model()->index(view->model()->rowCount() - 1, 0)));
  };
  ASSERT_NE(endMarkerOf(TransferCategory::all), nullptr);
  EXPECT_EQ(endMarkerOf(TransferCategory::all)->label()->text(), ListEndMarker::kText);

  page.selectCategory(TransferCategory::completed);
  settleTransferPage();
  // There is one slot widget for all categories, so showing it here means it was moved out of the
  // first list's viewport.
  EXPECT_TRUE(page.listView(TransferCategory::completed)->viewport()->isAncestorOf(slot));

  // Hundreds of new tasks at once reset the lists: the slot steps out and comes back.
  for (int i = 0; i < 300; ++i)
    list.push_back(pageEntryOf(QStringLiteral("n%1").arg(i), TaskStatus::completed, 10 + i));
  // Earlier setEntries calls may have reset the model already, so the count is compared with its
  // value just before the big change and not with zero.
  const int resets = page.model()->resetCount();
  page.setEntries(list);
  settleTransferPage();
  EXPECT_GT(page.model()->resetCount(), resets);
  // Checked before the slot is used again, because the lines below would otherwise dereference a
  // destroyed widget.
  ASSERT_TRUE(slot);
  EXPECT_TRUE(page.listView(TransferCategory::completed)->viewport()->isAncestorOf(slot));
  EXPECT_TRUE(slot->isVisible());
  EXPECT_NE(endMarkerOf(TransferCategory::completed), nullptr);

  slot->hide();  // nothing to show: the row folds away
  settleTransferPage();
  // The row stays in the model with no height, so the first task is still row 1 but now starts at
  // the top edge.
  EXPECT_EQ(rowRect(TransferCategory::completed, 0).height(), 0);
  EXPECT_EQ(rowRect(TransferCategory::completed, 1).top(), 0);
}

// A row that changes height in place (its source hint appears when the swarm turns weak) is laid out
// again instead of keeping its old height.
TEST(TransferPage, ARowThatChangesHeightInPlaceIsLaidOutAgain) {
  auto r = std::make_shared<Recorder>();
  TransferPage page(recordingActions(r), [] { return new QWidget; });
  page.resize(900, 700);
  page.setUserState(TransferUserState::signedIn);
  std::vector<TaskListEntry> list{pageEntryOf(QStringLiteral("a"), TaskStatus::downloading, 0),
                                  pageEntryOf(QStringLiteral("b"), TaskStatus::downloading, 1)};
  // The swarm board is keyed by this id, which is how a status reaches its task. Task b has none,
  // so the first row alone is expected to grow.
  list[0].task.engineTaskId = QStringLiteral("hash-a");
  page.setEntries(list);
  page.show();
  settleTransferPage();
  QListView *view = page.listView(TransferCategory::all);
  const auto rowRect = [view](int row) { return view->visualRect(view->model()->index(row, 0)); };
  const int before = rowRect(0).height();

  // Taken from the real clock and set 60 seconds back, beyond the 30 weak seconds that the source
  // hint requires, so the hint is due at once and the test needs no waiting.
  const Instant weakSince = Instant::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 60000);
  page.setSwarmBoard({{QStringLiteral("hash-a"), SwarmStatus{1, 0, 12, weakSince}}});
  settleTransferPage();
  EXPECT_GT(rowRect(0).height(), before);
  // QRect::bottom() is top + height - 1, so the next row starts at bottom() + 1 when there is
  // neither gap nor overlap. A stale layout would leave the second row at its old place, under the
  // taller first one.
  EXPECT_EQ(rowRect(1).top(), rowRect(0).bottom() + 1);
}

// Re-downloading a completed file deletes its copy, so the page asks first, as delete does; a failed
// task has no copy to lose and starts again at once.
TEST(TransferPage, ReDownloadingACompletedFileAsksFirst) {
  auto r = std::make_shared<Recorder>();
  TransferPageActions actions = recordingActions(r);
  // Must be set before the struct is moved into the page below.
  actions.redownload = [r](QString id) {
    r->calls << QStringLiteral("redownload:") + id;
    return answer(Success());
  };
  TransferPage page(std::move(actions), [] { return new QWidget; });
  page.resize(900, 700);
  page.setUserState(TransferUserState::signedIn);
  page.setEntries({pageEntryOf(QStringLiteral("done"), TaskStatus::completed, 0),
                   pageEntryOf(QStringLiteral("broken"), TaskStatus::failed, 1)});
  page.show();
  // The awaited action returns while the dialog is still open, so the user's answer comes later
  // through the buttons. Only a visible dialog is returned, because one closed earlier may still
  // exist as a child of the page under the same name.
  const auto openDialog = [&page]() -> QWidget * {
    testing::awaitTask(page.runTaskAction(QStringLiteral("done"), TaskAction::redownload));
    settleTransferPage();
    for (QWidget *dialog : page.findChildren<QWidget *>(QStringLiteral("redownload_dialog"))) {
      if (dialog->isVisible()) return dialog;
    }
    return nullptr;
  };

  QWidget *dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(r->calls.isEmpty()) << "nothing is deleted before the user answers";
  EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("redownload_explanation"))->text(),
            QStringLiteral("重新下载会先删除本机已下载的这个文件，再从头下载。"));
  QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("redownload_cancel")), Qt::LeftButton);
  // Waits well beyond the default 50 ms, so a call or toast that arrived late after the cancel
  // would still be caught.
  settleTransferPage(400);
  EXPECT_TRUE(r->calls.isEmpty());
  EXPECT_TRUE(r->toasts.empty());

  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  QWidget *confirm = dialog->findChild<QWidget *>(QStringLiteral("redownload_confirm"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  // The confirmed action runs on after the click, so the test waits for its toast, up to five
  // seconds, before reading what was recorded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !r->toasts.empty(); }, 5000));
  // Exactly one entry: the cancelled first round added nothing and the confirmation was acted on
  // once.
  EXPECT_EQ(r->calls, QStringList{QStringLiteral("redownload:done")});
  EXPECT_EQ(r->toasts[0].first, QStringLiteral("已重新开始下载"));

  r->calls.clear();
  testing::awaitTask(page.runTaskAction(QStringLiteral("broken"), TaskAction::redownload));
  // The call is already recorded when the action returns, with no button pressed, so the failed
  // task skipped the question.
  EXPECT_EQ(r->calls, QStringList{QStringLiteral("redownload:broken")});
}

}  // namespace
}  // namespace ovra
