/*
 * Builds the transfer page and carries out what the user picks on it. An outer stack switches
 * between the loading, signed-out and content pages, and an inner one between loading, error and
 * the four category lists, which filter one shared task model. Data arrives through setEntries()
 * and applyListChanges(), which update the model and recompute the header; taps go out through the
 * callbacks in actions_, which may be unset. The task actions are coroutines, so they check a
 * QPointer after waiting and before they use the page again.
 */
#include "app/downloads/ui/transfer_page.h"

#include "app/core/user_messages.h"
#include "app/downloads/domain/tasks/task_presentation.h"
#include "app/downloads/ui/transfer_banner_row.h"
#include "app/downloads/ui/transfer_sheets.h"
#include "app/downloads/ui/transfer_task_delegate.h"
#include "app/downloads/ui/transfer_task_model.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/view_error.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace ovra {

namespace transfer_page_detail {

EmptyState::Options emptyOptions(TransferCategory category, std::function<void()> toCloud) {
  EmptyState::Options o;
  switch (category) {
    case TransferCategory::all:
      o.icon = AppIconRef::line("transfer");
      o.title = QStringLiteral("还没有下载任务");
      o.message = QStringLiteral("在云盘里打开资源，选择文件即可开始下载；下载只在本机进行，服务器不参与文件传输。");
      break;
    case TransferCategory::active:
      o.icon = AppIconRef::line("hourglass");
      o.title = QStringLiteral("没有正在下载的任务");
      o.message = QStringLiteral("在云盘里选择文件后，任务会出现在这里。");
      break;
    case TransferCategory::completed:
      o.icon = AppIconRef::line("circle-check");
      o.title = QStringLiteral("还没有完成的下载");
      o.message = QStringLiteral("下载完成的任务会显示在这里，可以播放或用其他应用打开。");
      break;
    case TransferCategory::failed:
      o.icon = AppIconRef::line("circle-alert");
      o.title = QStringLiteral("没有失败的任务");
      o.message = QStringLiteral("任务失败会在这里显示原因，可以重新下载。");
      // Returns before the button is set, so the failed category offers no way to the cloud page
      // and toCloud goes unused.
      return o;
  }
  o.actionLabel = QStringLiteral("去云盘");
  o.action = std::move(toCloud);
  return o;
}

// An unknown state, or one with nothing to report, gives an empty string, which hides the notice
// in setSchedulerState(). A pause for low battery with 2 failures gives both parts, joined by the
// dot.
QString noticeText(const std::optional<DownloadSchedulerState> &state) {
  if (!state) return {};
  QStringList parts;
  if (state->pauseReason) {
    parts << (*state->pauseReason == DownloadPauseReason::lowBattery ? QStringLiteral("已按设置暂停：电量过低")
                                                                     : QStringLiteral("已按设置暂停：当前是移动网络"));
  }
  if (state->failures > 0) parts << QStringLiteral("调度异常，正在重试（第 %1 次）").arg(state->failures);
  return parts.join(QStringLiteral(" · "));
}

}  // namespace transfer_page_detail

TransferPage::TransferPage(TransferPageActions actions, std::function<QWidget *()> signedOut, const Clock *clock,
                           QWidget *leading, QWidget *parent)
    : QWidget(parent),
      actions_(std::move(actions)),
      signedOutBuilder_(std::move(signedOut)),
      model_(new TransferTaskModel(clock, this)),
      delegate_(new TransferTaskDelegate(model_, this)) {
  setObjectName(QStringLiteral("transfer_page"));
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  pageStack_ = new QStackedWidget(this);
  root->addWidget(pageStack_);
  // Added to the stack first, which makes it the page on show until setUserState() picks another.
  buildUserLoading();

  content_ = new QWidget(pageStack_);
  auto *column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildAppBar(leading));
  column->addWidget(buildHeader());
  buildTabs(column);
  listArea_ = new QStackedWidget(content_);
  listLoading_ = new LoadingView(QStringLiteral("正在读取本机任务…"), false, listArea_);
  listArea_->addWidget(listLoading_);
  categories_ = new QStackedWidget(listArea_);
  // The same index stands for the tab, the stack page, lists_, views_ and kTransferCategories, so
  // their order must agree.
  for (std::size_t i = 0; i < 4; ++i) addCategoryList(i);
  listArea_->addWidget(categories_);
  column->addWidget(listArea_, 1);
  pageStack_->addWidget(content_);
  connectRows();

  setListLoading();
  refreshHeader();
  refreshCategories();
}

void TransferPage::buildUserLoading() {
  // Still reading who is signed in.
  userLoading_ = new QWidget(pageStack_);
  {
    auto *column = new QVBoxLayout(userLoading_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AppBar(QStringLiteral("传输"), userLoading_));
    column->addWidget(new LoadingView(QStringLiteral("正在读取登录状态…"), false, userLoading_), 1);
  }
  pageStack_->addWidget(userLoading_);
}

AppBar *TransferPage::buildAppBar(QWidget *leading) {
  auto *bar = new AppBar(QStringLiteral("传输"), content_);
  if (leading) bar->setLeading(leading);
  // An empty container holds the place for widgets that addAppBarAction() brings later.
  appBarActions_ = new QWidget(bar);
  new QHBoxLayout(appBarActions_);
  appBarActions_->layout()->setContentsMargins(0, 0, 0, 0);
  bar->addAction(appBarActions_);
  auto *settings = new AppBarIconButton(AppIconRef::line("ellipsis-vertical"), QStringLiteral("下载设置"), [this] {
    if (actions_.openRoute) actions_.openRoute(QStringLiteral("/settings"));
  });
  settings->setObjectName(QStringLiteral("transfer_settings_button"));
  bar->addAction(new AppBarActionSlot(settings));
  return bar;
}

QWidget *TransferPage::buildHeader() {
  headerView_ = new QWidget(content_);
  headerView_->setObjectName(QStringLiteral("transfer_header"));
  {
    auto *row = new QHBoxLayout(headerView_);
    row->setContentsMargins(20, 4, 20, 8);
    auto *figures = new QVBoxLayout;
    figures->setSpacing(2);
    figures->addWidget(makeThemedLabel(
        QStringLiteral("总下载速度"), appTheme().text.bodySmall,
        [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, headerView_));
    // Left empty here, because refreshHeader() takes an empty text as the sign that the labels
    // still need their first fill.
    speed_ = makeThemedLabel(
        QString(), appTheme().text.titleMedium.withSize(20).withWeight(700),
        [](const AppTheme &t) { return t.colors.onSurface; }, headerView_);
    speed_->setObjectName(QStringLiteral("transfer_total_speed"));
    // The speed changes with every progress report; a label of fixed size keeps each new figure from
    // laying out the whole page again.
    speed_->setFixedSize(speed_->fontMetrics().horizontalAdvance(QStringLiteral("8888.88 MB/s")) + 8,
                         speed_->fontMetrics().height() + 2);
    figures->addWidget(speed_);
    concurrency_ = makeThemedLabel(
        QString(), appTheme().text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, headerView_);
    concurrency_->setObjectName(QStringLiteral("transfer_concurrency"));
    figures->addWidget(concurrency_);
    row->addLayout(figures, 1);
    bulkButton_ = makeThemedButton(QString(), ButtonVariant::tonal, headerView_);
    bulkButton_->setObjectName(QStringLiteral("transfer_bulk_button"));
    // The action is worked out from header_ at the click, by the same function that decides the
    // button's label in refreshHeader(), so the two agree.
    connect(bulkButton_, &QPushButton::clicked, this, [this] {
      if (const auto action = offeredBulkAction(header_)) runBulkAction(*action);
    });
    row->addWidget(bulkButton_, 0, Qt::AlignVCenter);
  }
  return headerView_;
}

// The category tabs and the scheduler's notice under them.
void TransferPage::buildTabs(QVBoxLayout *column) {
  QStringList labels;
  for (TransferCategory c : kTransferCategories) labels << transferCategoryLabel(c);
  tabs_ = new SegmentedTabs(
      labels, 0, [this](int index) { showCategory(index); }, std::vector<int>{0, 0, 0, 0}, content_);
  tabs_->setObjectName(QStringLiteral("transfer_tabs"));
  auto *tabsRow = new QHBoxLayout;
  tabsRow->setContentsMargins(16, 4, 16, 8);
  tabsRow->addWidget(tabs_);
  column->addLayout(tabsRow);

  notice_ = makeThemedLabel(
      QString(), appTheme().text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content_);
  notice_->setObjectName(QStringLiteral("transfer_scheduler_notice"));
  notice_->setContentsMargins(20, 0, 20, 6);
  notice_->hide();
  column->addWidget(notice_);
}

void TransferPage::addCategoryList(std::size_t i) {
  const TransferCategory category = kTransferCategories[i];
  auto *stack = new QStackedWidget(categories_);
  // The list belongs to the page and the view to its stack, while the model and the delegate are
  // shared by the four views.
  auto *list = new TransferCategoryList(category, model_, this);
  auto *view = new QListView(stack);
  view->setObjectName(QStringLiteral("transfer_list_") + QString::number(i));
  // Has to come before placeEndMarker is connected below: on a reset the view's own handler then
  // clears the old row widgets before the new marker goes in.
  view->setModel(list);
  view->setItemDelegate(delegate_);
  view->setFrameShape(QFrame::NoFrame);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Thousands of rows of two heights: lay them out in batches so the first screen paints at once.
  view->setLayoutMode(QListView::Batched);
  view->setBatchSize(200);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setFocusPolicy(Qt::NoFocus);
  view->setMouseTracking(true);
  view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  view->viewport()->setAutoFillBackground(false);
  // The view is page 0 and the empty state page 1; refreshCategories() switches between them by
  // number.
  stack->addWidget(view);
  stack->addWidget(new EmptyState(transfer_page_detail::emptyOptions(category,
                                                                     [this] {
                                                                       if (actions_.openRoute)
                                                                         actions_.openRoute(QStringLiteral("/cloud"));
                                                                     }),
                                  stack));
  categories_->addWidget(stack);
  lists_[i] = list;
  // The list ends with the marker that says so; a reset of the list drops row widgets, so it is put
  // back after each.
  list->setTrailingRow(true);
  // The marker goes on the last row, so the trailing row must exist before this runs. The view
  // takes ownership of the marker.
  const auto placeEndMarker = [view, list] {
    auto *marker = new ListEndMarker;
    marker->setObjectName(QStringLiteral("transfer_list_end"));
    view->setIndexWidget(list->index(list->rowCount() - 1), marker);
  };
  placeEndMarker();
  connect(list, &QAbstractItemModel::modelReset, view, placeEndMarker);
  views_[i] = view;
  categoryStacks_[i] = stack;
}

void TransferPage::connectRows() {
  // A throwaway marker supplies the height, since the delegate sizes the trailing row without
  // seeing the real widget.
  delegate_->setTrailingRowHeight(ListEndMarker().sizeHint().height());
  connect(delegate_, &TransferTaskDelegate::rowTapped, this, &TransferPage::openTaskActions);
  connect(delegate_, &TransferTaskDelegate::pillTapped, this, &TransferPage::onPillTapped);
  connect(model_, &TransferTaskModel::listReset, this, &TransferPage::refreshCategories);
  // Many rows change at once; the header is recomputed once per turn of the event loop.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] {
    if (headerPending_) return;
    headerPending_ = true;
    // The flag drops before the refresh, so a later change can book a new one. The timer is tied
    // to the page and does not fire once the page is gone.
    QTimer::singleShot(0, this, [this] {
      headerPending_ = false;
      refreshHeader();
    });
  });
}

TransferPage::~TransferPage() = default;

void TransferPage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), themeOf(this).pageBackground);
}

void TransferPage::addAppBarAction(QWidget *action) { appBarActions_->layout()->addWidget(action); }

// A null banner is ignored, and so is a second one while the first is in place.
void TransferPage::setTopBanner(QWidget *banner) {
  if (!banner || banner_) return;
  banner_ = new TransferBannerRow(banner, this, this);
  for (std::size_t i = 0; i < 4; ++i) banner_->attach(views_[i], lists_[i]);
  banner_->showIn(categories_->currentIndex());
  QPointer<TransferBannerRow> row(banner_);
  // The height is asked for afresh at each call. The delegate might outlive the row object, hence
  // the QPointer and the fallback of 0.
  delegate_->setLeadingRowHeight([row] { return row ? row->rowHeight() : 0; });
  connect(banner_, &TransferBannerRow::heightChanged, this, &TransferPage::relayoutRows);
  // The leading rows were inserted before the delegate knew their height, so the lists have to lay
  // out again.
  relayoutRows();
}

QWidget *TransferPage::topBanner() const { return banner_ ? banner_->banner() : nullptr; }

// Brings the list stack, the tabs and the banner to the same index, for tab clicks and
// selectCategory() alike.
void TransferPage::showCategory(int index) {
  categories_->setCurrentIndex(index);
  tabs_->setSelectedIndex(index);
  if (banner_) banner_->showIn(index);
}

// Gathers several height changes into one layout pass in a later turn of the event loop.
void TransferPage::relayoutRows() {
  if (relayoutPending_) return;
  relayoutPending_ = true;
  QTimer::singleShot(0, this, [this] {
    relayoutPending_ = false;
    // Every list lays its rows out again: the painter's sizes are read afresh.
    emit delegate_->sizeHintChanged(QModelIndex());
  });
}

// The signed-out page is built on first need and then kept. Without a builder, the page on show
// stays.
void TransferPage::setUserState(TransferUserState state) {
  switch (state) {
    case TransferUserState::loading:
      pageStack_->setCurrentWidget(userLoading_);
      break;
    case TransferUserState::signedOut:
      if (!signedOut_ && signedOutBuilder_) {
        signedOut_ = signedOutBuilder_();
        pageStack_->addWidget(signedOut_);
      }
      if (signedOut_) pageStack_->setCurrentWidget(signedOut_);
      break;
    case TransferUserState::signedIn:
      pageStack_->setCurrentWidget(content_);
      break;
  }
}

// Once a list has arrived, a later load keeps it on screen instead of the loading view.
void TransferPage::setListLoading() {
  if (!hasList_) listArea_->setCurrentWidget(listLoading_);
}

// Replaces an earlier error view and covers the lists even if they were on show. The next
// setEntries() or applyListChanges() brings them back.
void TransferPage::setListError(std::exception_ptr error, std::function<void()> retry) {
  if (listError_) {
    listArea_->removeWidget(listError_);
    // Deleted later rather than at once, because the retry callback of this very view may have led
    // here.
    listError_->deleteLater();
  }
  listError_ = new RetryErrorView(viewErrorFrom(error), std::move(retry), QStringLiteral("重试"), listArea_);
  listError_->setObjectName(QStringLiteral("transfer_list_error"));
  listArea_->addWidget(listError_);
  listArea_->setCurrentWidget(listError_);
}

// The header is recomputed at once here, without waiting for the timer that gathers dataChanged
// signals.
void TransferPage::setEntries(std::vector<TaskListEntry> entries) {
  hasList_ = true;
  listArea_->setCurrentWidget(categories_);
  model_->setEntries(std::move(entries));
  refreshHeader();
}

// Also marks the list as arrived, so it ends the loading state just as setEntries() does.
void TransferPage::applyListChanges(const TaskListChanges &changes) {
  hasList_ = true;
  listArea_->setCurrentWidget(categories_);
  model_->applyChanges(changes);
  refreshHeader();
}

void TransferPage::setSchedulerState(std::optional<DownloadSchedulerState> state) {
  state_ = state;
  // The value is moved away only after state_ has its copy, which the notice and the header below
  // read.
  model_->setSchedulerState(std::move(state));
  const QString notice = transfer_page_detail::noticeText(state_);
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  refreshHeader();
}

void TransferPage::setUserLimit(std::optional<int> maxConcurrentTasks) {
  userLimit_ = maxConcurrentTasks;
  refreshHeader();
}

void TransferPage::setEntitledConcurrency(std::optional<int> concurrency) {
  entitled_ = concurrency;
  refreshHeader();
}

void TransferPage::setSwarmBoard(SwarmBoard board) { model_->setSwarmBoard(std::move(board)); }

TransferCategory TransferPage::currentCategory() const { return kTransferCategories[categories_->currentIndex()]; }

// Uses the enum value as the index, which holds as long as the enum and kTransferCategories have
// the same order.
void TransferPage::selectCategory(TransferCategory category) { showCategory(int(category)); }

QListView *TransferPage::listView(TransferCategory category) const { return views_[std::size_t(category)]; }

// Recomputes the header record from the tasks, the scheduler state and the two limits, and sets
// the texts again only if the record changed or they are still empty.
void TransferPage::refreshHeader() {
  const TransferHeaderRecord next = transferHeaderRecord(model_->entries(), state_, userLimit_, entitled_);
  // Set before the early return, since the list may become empty or filled while the record stays
  // equal.
  headerView_->setVisible(!model_->entries().empty());
  // An empty speed text means the first fill is still due, so it goes ahead even if the record
  // equals the initial header_.
  if (next == header_ && !speed_->text().isEmpty()) return;
  header_ = next;
  speed_->setText(header_.totalSpeed);
  concurrency_->setText(header_.concurrencyLine);
  const auto action = offeredBulkAction(header_);
  // With no action on offer the button hides and keeps its old text.
  bulkButton_->setVisible(action.has_value());
  if (action) bulkButton_->setText(bulkActionLabel(*action));
}

// A category without tasks shows its empty state in place of the view, which takes the banner row
// off screen as well.
void TransferPage::refreshCategories() {
  std::vector<int> counts;
  for (std::size_t i = 0; i < 4; ++i) {
    const int count = lists_[i]->taskCount();
    counts.push_back(count);
    categoryStacks_[i]->setCurrentIndex(count > 0 ? 0 : 1);
  }
  tabs_->setCounts(counts);
  refreshHeader();
}

void TransferPage::toast(const QString &text, AppNoticeKind kind) {
  if (actions_.toast) actions_.toast(text, kind);
}

void TransferPage::toastFailure(const AppErrorPtr &error) { toast(failureToastText(error), AppNoticeKind::error); }

// Runs the tasks one after another and reports once at the end. The ids and the callback are local
// copies, so the loop carries on even if the list changes or the page is destroyed during a wait.
QCoro::Task<void> TransferPage::runBulkAction(BulkAction action) {
  const QStringList ids = bulkTargets(model_->entries(), action);
  if (ids.isEmpty()) co_return;
  QPointer<TransferPage> self(this);
  const auto run = action == BulkAction::pauseAll ? actions_.pauseTask : actions_.startTaskNow;
  if (!run) co_return;
  int successes = 0;
  AppErrorPtr firstFailure;
  // A failure does not stop the loop, and the first one supplies the text. Of 5 tasks with 2
  // failures, successes is 3 and the toast has the info kind instead of success.
  for (const QString &id : ids) {
    const Result<void> result = co_await run(id);
    if (result.isSuccess()) {
      ++successes;
    } else if (!firstFailure) {
      firstFailure = result.error();
    }
  }
  // From here on the page is used again, so it has to be alive.
  if (!self) co_return;
  const std::optional<QString> failureText =
      firstFailure ? std::optional<QString>(userMessageFor(firstFailure)) : std::nullopt;
  toast(bulkToastText(action, successes, failureText), firstFailure ? AppNoticeKind::info : AppNoticeKind::success);
}

// A tap on the pill of a task that is neither downloading nor paused does nothing.
void TransferPage::onPillTapped(const QString &taskId) {
  const TaskListEntry *entry = model_->entryById(taskId);
  if (!entry) return;
  if (entry->task.status == TaskStatus::downloading) runTaskAction(taskId, TaskAction::pause);
  if (entry->task.status == TaskStatus::paused) runTaskAction(taskId, TaskAction::resume);
}

void TransferPage::openTaskActions(const QString &taskId) {
  const TaskListEntry *entry = model_->entryById(taskId);
  if (!entry) return;
  QPointer<TransferPage> self(this);
  const std::optional<SwarmStatus> swarm = model_->swarmOf(*entry);
  // Copied because the sheet stays open while the model may change or drop the entry; the
  // callbacks look the task up again by id.
  const TaskListEntry shown = *entry;
  TransferSheetHost::show(this, [self, shown, swarm](std::function<void()> close) {
    return buildTaskActionSheet(shown, swarm, [self, close, id = shown.task.id](TaskAction action) {
      // Closes the sheet before acting, so the delete dialog does not open on top of it.
      close();
      // A choice made after the row left the list is dropped.
      if (!self || !self->model()->entryById(id)) return;
      if (action == TaskAction::remove) {
        self->openDeleteDialog(id);
      } else {
        self->runTaskAction(id, action);
      }
    });
  });
}

void TransferPage::openDeleteDialog(const QString &taskId) {
  const TaskListEntry *entry = model_->entryById(taskId);
  if (!entry) return;
  const OtherDownloads others = otherDownloadedFiles(*entry, model_->entries());
  QPointer<TransferPage> self(this);
  const TaskListEntry shown = *entry;
  TransferSheetHost::show(this, [self, shown, others](std::function<void()> close) {
    return buildDeleteTaskDialog(shown, others, [self, close, id = shown.task.id](std::optional<DeleteChoice> choice) {
      close();
      if (self && choice) self->deleteWithChoice(id, *choice);
    });
  });
}

// taskId is taken by value because the coroutine may run on after the caller's string is gone.
QCoro::Task<void> TransferPage::deleteWithChoice(QString taskId, DeleteChoice choice) {
  if (!actions_.deleteTask) co_return;
  QPointer<TransferPage> self(this);
  // keepFiles gives false and false, deleteTorrentData gives true and true, and another choice
  // deletes the files but not the torrent data.
  const bool deleteFiles = choice != DeleteChoice::keepFiles;
  const bool torrentData = choice == DeleteChoice::deleteTorrentData;
  const Result<void> result = co_await actions_.deleteTask(taskId, deleteFiles, torrentData);
  if (!self) co_return;
  // A failure is shown to the user; a success is passed to track, if set, without a toast.
  if (result.isFailure()) {
    toastFailure(result.error());
  } else if (actions_.track) {
    actions_.track(QStringLiteral("task_delete"), EventPropertyMap{{"source", "transfer"}});
  }
}

void TransferPage::openRedownloadDialog(const QString &taskId) {
  const TaskListEntry *entry = model_->entryById(taskId);
  if (!entry) return;
  QPointer<TransferPage> self(this);
  const TaskListEntry shown = *entry;
  TransferSheetHost::show(this, [self, shown](std::function<void()> close) {
    return buildRedownloadDialog(shown, [self, close, id = shown.task.id](bool confirmed) {
      close();
      // Calls performTaskAction() directly, since runTaskAction() would open this dialog again for
      // a completed task. The id is looked up anew because the task may have gone while the dialog
      // was open.
      if (self && confirmed && self->model()->entryById(id)) self->performTaskAction(id, TaskAction::redownload);
    });
  });
}

// Puts the confirmation in front of a re-download where one is needed and passes other actions
// straight to performTaskAction().
QCoro::Task<void> TransferPage::runTaskAction(QString taskId, TaskAction action) {
  const TaskListEntry *found = model_->entryById(taskId);
  if (!found) co_return;
  // Only a completed task has a copy that the re-download deletes; a failed one starts again at once.
  if (action == TaskAction::redownload && found->task.status == TaskStatus::completed) {
    openRedownloadDialog(taskId);
    co_return;
  }
  co_await performTaskAction(taskId, action);
}

QCoro::Task<void> TransferPage::performTaskAction(QString taskId, TaskAction action) {
  const TaskListEntry *found = model_->entryById(taskId);
  if (!found) co_return;
  // Copied so that a change in the model cannot invalidate it.
  const TaskListEntry entry = *found;
  QPointer<TransferPage> self(this);
  const QString localUri = entry.localUri.value_or(QString());
  // Stays empty when the callback for the action is not set; the coroutine then ends without a
  // message.
  std::optional<Result<void>> result;
  switch (action) {
    case TaskAction::play:
      if (actions_.openRoute) {
        // The id is percent-encoded so that characters such as & or / stay part of the query
        // value: a/b becomes a%2Fb.
        actions_.openRoute(QStringLiteral("/player?taskId=") + QString::fromLatin1(QUrl::toPercentEncoding(taskId)));
      }
      co_return;
    case TaskAction::open:
    case TaskAction::copyPath:
      // Both actions need a local path; without one the user is told so and nothing else happens.
      if (localUri.isEmpty()) {
        toast(QStringLiteral("这个文件还没有下载到本机"), AppNoticeKind::info);
        co_return;
      }
      if (action == TaskAction::copyPath) {
        QApplication::clipboard()->setText(localUri);
        toast(QStringLiteral("文件路径已复制"), AppNoticeKind::success);
        co_return;
      }
      // openFile gives its result directly, with no wait, and joins the shared handling after the
      // switch.
      if (actions_.openFile) result = actions_.openFile(localUri);
      break;
    case TaskAction::pause:
      if (actions_.pauseTask) result = co_await actions_.pauseTask(taskId);
      break;
    case TaskAction::resume:
      if (actions_.startTaskNow) result = co_await actions_.startTaskNow(taskId);
      break;
    case TaskAction::reannounce:
      if (actions_.reannounce) result = co_await actions_.reannounce(taskId);
      break;
    case TaskAction::pin:
    case TaskAction::unpin:
      // One callback serves both directions: pin passes true and unpin false.
      if (actions_.setPinned) result = co_await actions_.setPinned(taskId, action == TaskAction::pin);
      break;
    case TaskAction::moveUp:
    case TaskAction::moveDown:
      if (actions_.moveInQueue) result = co_await actions_.moveInQueue(taskId, action == TaskAction::moveUp ? -1 : 1);
      break;
    case TaskAction::redownload:
      if (actions_.redownload) result = co_await actions_.redownload(taskId);
      break;
    case TaskAction::remove:
      // The dialog deletes through deleteWithChoice(), which reports its own outcome, so this
      // coroutine ends here.
      openDeleteDialog(taskId);
      co_return;
  }
  // self is tested first because the page may have been destroyed during a wait, and what follows
  // uses its members.
  if (!self || !result) co_return;
  if (result->isFailure()) {
    toastFailure(result->error());
    co_return;
  }
  // Success is tracked for pause and resume and toasted for reannounce and redownload; open, pin,
  // unpin and the queue moves succeed without a message from here.
  const EventPropertyMap source{{"source", "transfer"}};
  if (action == TaskAction::pause && actions_.track) actions_.track(QStringLiteral("task_pause"), source);
  if (action == TaskAction::resume && actions_.track) actions_.track(QStringLiteral("task_resume"), source);
  if (action == TaskAction::reannounce) toast(QStringLiteral("已重新请求节点，稍后看速度变化"), AppNoticeKind::success);
  if (action == TaskAction::redownload) toast(QStringLiteral("已重新开始下载"), AppNoticeKind::success);
}

}  // namespace ovra
