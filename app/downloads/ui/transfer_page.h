#pragma once
// The transfer page ("/transfer", title "传输"): every download task of the signed-in user on this
// device, split into four categories, with the total speed, the scheduler's concurrency and the
// operations a user sets off on one task or on all of them. The page only reads state and calls
// operations; it redraws from the streams those operations feed.

#include "app/core/analytics/event_properties.h"
#include "app/core/result.h"
#include "app/downloads/ui/transfer_rules.h"
#include "app/shell/notice/app_toast.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ovra {

class AppBar;
class SegmentedTabs;
class TransferBannerRow;
class TransferCategoryList;
class TransferTaskDelegate;
class TransferTaskModel;
class Clock;

// What the page calls; the route wiring fills it from the task service and the scheduler.
struct TransferPageActions {
  std::function<QCoro::Task<Result<void>>(QString taskId)> pauseTask;
  std::function<QCoro::Task<Result<void>>(QString taskId)> startTaskNow;
  std::function<QCoro::Task<Result<void>>(QString taskId)> reannounce;
  std::function<QCoro::Task<Result<void>>(QString taskId, bool pinned)> setPinned;
  std::function<QCoro::Task<Result<void>>(QString taskId, int step)> moveInQueue;
  std::function<QCoro::Task<Result<void>>(QString taskId)> redownload;
  // The delete, then one scheduler pass.
  std::function<QCoro::Task<Result<void>>(QString taskId, bool deleteFiles, bool deleteTorrentData)> deleteTask;
  std::function<Result<void>(const QString &path)> openFile;
  std::function<void(const QString &location)> openRoute;
  std::function<void(const QString &event, const EventPropertyMap &properties)> track;
  std::function<void(const QString &text, AppNoticeKind kind)> toast;
};

enum class TransferUserState { loading, signedOut, signedIn };

class TransferPage : public QWidget {
  Q_OBJECT

 public:
  // signedOut builds the signed-out page when first needed; leading is the shell's menu button or null.
  TransferPage(TransferPageActions actions, std::function<QWidget *()> signedOut, const Clock *clock = nullptr,
               QWidget *leading = nullptr, QWidget *parent = nullptr);
  ~TransferPage() override;

  void setUserState(TransferUserState state);
  void setListLoading();
  void setListError(std::exception_ptr error, std::function<void()> retry);
  void setEntries(std::vector<TaskListEntry> entries);
  // The list as the database worker's change chain: only the changed rows are touched.
  void applyListChanges(const TaskListChanges &changes);
  void setSchedulerState(std::optional<DownloadSchedulerState> state);
  void setUserLimit(std::optional<int> maxConcurrentTasks);
  void setEntitledConcurrency(std::optional<int> concurrency);
  void setSwarmBoard(SwarmBoard board);
  // Extra widgets for the app bar (the acceleration chip) before the settings button.
  void addAppBarAction(QWidget *action);
  // The display-ad slot: the first row of every non-empty list; none leaves it out.
  void setTopBanner(QWidget *banner);
  QWidget *topBanner() const;

  TransferTaskModel *model() const { return model_; }
  const std::function<void(const QString &, AppNoticeKind)> &actionsToast() const { return actions_.toast; }
  TransferCategory currentCategory() const;
  void selectCategory(TransferCategory category);
  QListView *listView(TransferCategory category) const;
  const TransferHeaderRecord &headerRecord() const { return header_; }

  QCoro::Task<void> runBulkAction(BulkAction action);
  QCoro::Task<void> runTaskAction(QString taskId, TaskAction action);
  void openTaskActions(const QString &taskId);
  void openDeleteDialog(const QString &taskId);
  // Re-downloading a completed file deletes its copy first: the user confirms it here.
  void openRedownloadDialog(const QString &taskId);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  // The parts of the page, built once by the constructor in this order.
  void buildUserLoading();
  AppBar *buildAppBar(QWidget *leading);
  QWidget *buildHeader();
  void buildTabs(QVBoxLayout *column);
  void addCategoryList(std::size_t index);
  void connectRows();
  void refreshHeader();
  void refreshCategories();
  void showCategory(int index);
  // The ad slot's height changed: the lists lay their rows out again, once per turn of the event loop.
  void relayoutRows();
  void onPillTapped(const QString &taskId);
  QCoro::Task<void> deleteWithChoice(QString taskId, DeleteChoice choice);
  // The action itself, once nothing is left to ask.
  QCoro::Task<void> performTaskAction(QString taskId, TaskAction action);
  void toastFailure(const AppErrorPtr &error);
  void toast(const QString &text, AppNoticeKind kind);

  TransferPageActions actions_;
  std::function<QWidget *()> signedOutBuilder_;
  TransferTaskModel *model_;
  TransferTaskDelegate *delegate_;
  QStackedWidget *pageStack_;
  QWidget *userLoading_;
  QWidget *signedOut_ = nullptr;
  QWidget *content_;
  QWidget *appBarActions_;
  QWidget *headerView_;
  QLabel *speed_;
  QLabel *concurrency_;
  QPushButton *bulkButton_;
  SegmentedTabs *tabs_;
  QLabel *notice_;
  QStackedWidget *listArea_;
  QWidget *listLoading_;
  QWidget *listError_ = nullptr;
  TransferBannerRow *banner_ = nullptr;
  QStackedWidget *categories_;
  std::array<TransferCategoryList *, 4> lists_{};
  std::array<QListView *, 4> views_{};
  std::array<QStackedWidget *, 4> categoryStacks_{};
  std::optional<DownloadSchedulerState> state_;
  std::optional<int> userLimit_;
  std::optional<int> entitled_;
  TransferHeaderRecord header_;
  bool hasList_ = false;
  bool headerPending_ = false;
  bool relayoutPending_ = false;
};

}  // namespace ovra
