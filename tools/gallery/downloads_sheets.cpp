// The transfer page signed out, loading, empty and with a task in every state; its action sheet, the
// three forms of the delete dialog and the task status pills.

#include "app/downloads/ui/acceleration_chip.h"
#include "app/downloads/ui/download_settings_section.h"
#include "app/downloads/ui/task_status_pill.h"
#include "app/downloads/ui/transfer_page.h"
#include "app/downloads/ui/transfer_sheets.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"
#include "tools/gallery/gallery_registry.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra::gallery {

namespace downloads_sheets {

// Counts from a fixed start, so the times are the same in every run: created(9) is 08:09 UTC on
// that day. A different minute for each task gives the list a definite order by age.
QDateTime created(int minutes) { return QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(minutes * 60); }

// One list row with a consistent set of numbers: the downloaded bytes follow from the progress, so
// the two can't disagree. All rows share one size and count as video unless the caller changes
// them afterwards.
TaskListEntry entry(const QString &id, const QString &name, TaskStatus status, double progress, qint64 speed,
                    int minutes) {
  TaskListEntry e;
  e.task.id = id;
  e.task.status = status;
  e.task.progress = progress;
  e.task.totalBytes = 1096810496;
  // The cast drops the fraction: a progress of 0.46 gives 504532828 bytes.
  e.task.downloadedBytes = qint64(progress * 1096810496);
  e.task.speed = speed;
  // The swarm board is keyed by this id and not by the task id, so tasks() has to use "hash-d2" to
  // reach the task "d2".
  e.task.engineTaskId = QStringLiteral("hash-") + id;
  e.task.fileIndex = 0;
  e.task.createdAt = created(minutes);
  e.fileName = name;
  e.fileSize = 1096810496;
  e.mediaType = QStringLiteral("video");
  return e;
}

// Other sheets pick rows from this list by position: 0 is a running download, 3 is queued, 7 and 8
// are completed, 9 has failed. Add new rows at the end, or the action sheets and dialogs will show
// other tasks.
std::vector<TaskListEntry> everyState() {
  std::vector<TaskListEntry> list;
  // The long name with mixed scripts shows how a row, a sheet or a dialog copes with a title that
  // doesn't fit.
  list.push_back(entry("d1", "[字幕组] 一部名字相当长的纪录片 第12集 深海之下的光与影 1080p WEB-DL.mkv",
                       TaskStatus::downloading, 0.46, 2936012, 0));
  list.push_back(entry("d2", "Weak.Sources.2025.mp4", TaskStatus::downloading, 0.12, 52000, 1));
  list.push_back(entry("v", "Checking.Pieces.mkv", TaskStatus::verifying, 0.8, 0, 2));
  list.push_back(entry("q1", "Queued.First.mkv", TaskStatus::queued, 0, 0, 3));
  list.push_back(entry("w", "Waiting.Second.mp4", TaskStatus::waiting, 0, 0, 4));
  list.push_back(entry("pa", "Parsing.Metadata.mkv", TaskStatus::parsing, 0, 0, 5));
  list.push_back(entry("p", "Paused.Movie.mkv", TaskStatus::paused, 0.33, 0, 6));
  // This row and the next are both completed, but only this one has a local path. That difference
  // is what separates a finished file that is still there from one that is gone.
  TaskListEntry done = entry("c", "Finished.Album.mp3", TaskStatus::completed, 1, 0, 7);
  done.localUri = QStringLiteral("/home/user/Downloads/Finished.Album.mp3");
  done.mediaType = QStringLiteral("audio");
  list.push_back(done);
  list.push_back(entry("cm", "Finished.But.Gone.mkv", TaskStatus::completed, 1, 0, 8));
  TaskListEntry failed = entry("f", "Broken.Link.avi", TaskStatus::failed, 0.05, 0, 9);
  failed.task.errorCode = QStringLiteral("TORRENT_METADATA_TIMEOUT");
  list.push_back(failed);
  return list;
}

// The common start of the page sheets: no actions are wired, and the second argument builds the
// prompt for signed-out users. It returns the concrete type so that callers can set the state. The
// size equals the wide window; the gallery resizes the page again for each width.
TransferPage *page() {
  auto *p = new TransferPage(TransferPageActions{}, [] {
    EmptyState::Options o;
    o.title = QStringLiteral("登录后查看下载任务");
    o.actionLabel = QStringLiteral("登录 / 注册");
    return new EmptyState(o);
  });
  p->resize(1360, 820);
  return p;
}

QWidget *signedOut() {
  TransferPage *p = page();
  p->setUserState(TransferUserState::signedOut);
  return p;
}

QWidget *userLoading() {
  TransferPage *p = page();
  p->setUserState(TransferUserState::loading);
  return p;
}

// The user is known here and only the list is pending, unlike userLoading(), where the user state
// itself is still open.
QWidget *listLoading() {
  TransferPage *p = page();
  p->setUserState(TransferUserState::signedIn);
  p->setListLoading();
  return p;
}

QWidget *empty() {
  TransferPage *p = page();
  p->setUserState(TransferUserState::signedIn);
  // An empty list passed to setEntries() is a finished load without tasks, which is a different
  // state from setListLoading().
  p->setEntries({});
  return p;
}

// Shows all the rows with a scheduler at its limit: two tasks run under a concurrency of 2 and
// three wait. The ids have to match those in everyState(), as they are the only link between the
// scheduler state and the rows.
QWidget *tasks() {
  TransferPage *p = page();
  p->setUserState(TransferUserState::signedIn);
  p->setEntries(everyState());
  DownloadSchedulerState state;
  state.running = {QStringLiteral("d1"), QStringLiteral("d2")};
  state.queued = {QStringLiteral("q1"), QStringLiteral("w"), QStringLiteral("pa")};
  state.concurrency = 2;
  p->setSchedulerState(state);
  p->setUserLimit(2);
  // Only "d2" gets a swarm entry, so the sheet has one running task with swarm data and one
  // without. The time is taken from the current clock minus 60000 ms, which keeps the entry one
  // minute old in every run.
  p->setSwarmBoard(
      {{QStringLiteral("hash-d2"),
        SwarmStatus{1, 0, 12, Instant::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 60000)}}});
  return p;
}

// Stands where the display-ad slot goes: a quiet block as tall as a banner, so the sheet shows the
// first row of the list and the tasks under it.
class TransferAdSlotSample : public QWidget {
 public:
  // Only the height is fixed; the width is left to the layout the slot is put in.
  TransferAdSlotSample() { setFixedHeight(88); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The colour is looked up at each paint, so the block follows a dark theme that is set after
    // it was built, as dark() does.
    p.setBrush(themeOf(this).colors.surfaceContainerHigh);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

QWidget *tasksWithAdSlot() {
  // The cast is valid because tasks() returns the page itself. If tasks() ever wraps the page in
  // another widget, this function and failedTab() have to change with it.
  auto *p = static_cast<TransferPage *>(tasks());
  p->setTopBanner(new TransferAdSlotSample);
  return p;
}

// Reuses the full list, so the tab has tasks of other states to leave out; the one failed row is
// "f".
QWidget *failedTab() {
  auto *p = static_cast<TransferPage *>(tasks());
  p->selectCategory(TransferCategory::failed);
  return p;
}

// Puts sheets or dialogs side by side with their lower edges in line, since their heights differ.
// Three of them need 3 × 420 + 2 × 24 = 1308 pixels before margins, which fits the width of 1360.
// The host takes ownership through its layout.
QWidget *row(std::vector<QWidget *> widgets) {
  auto *host = new QWidget;
  auto *layout = new QHBoxLayout(host);
  layout->setSpacing(24);
  for (QWidget *w : widgets) {
    w->setFixedWidth(420);
    layout->addWidget(w, 0, Qt::AlignBottom);
  }
  host->resize(1360, 820);
  return host;
}

// A running task with swarm data, a queued one and a failed one, the latter two without swarm
// data. The callbacks ignore the chosen action.
QWidget *actionSheets() {
  std::vector<TaskListEntry> list = everyState();
  return row({buildTaskActionSheet(list[0], SwarmStatus{5, 2, 30}, [](TaskAction) {}),
              buildTaskActionSheet(list[3], std::nullopt, [](TaskAction) {}),
              buildTaskActionSheet(list[9], std::nullopt, [](TaskAction) {})});
}

// In order: a completed task with a local path, a completed one without a path and with a filled
// second argument, and one that is still downloading.
QWidget *deleteDialogs() {
  std::vector<TaskListEntry> list = everyState();
  return row({buildDeleteTaskDialog(list[7], {}, [](std::optional<DeleteChoice>) {}),
              buildDeleteTaskDialog(list[8], {2, 734003200}, [](std::optional<DeleteChoice>) {}),
              buildDeleteTaskDialog(list[0], {}, [](std::optional<DeleteChoice>) {})});
}

// The question before a completed file is downloaded again: a short name, and one that wraps.
QWidget *redownloadDialogs() {
  std::vector<TaskListEntry> list = everyState();
  // The second row is still downloading and is used here just for its long name.
  return row({buildRedownloadDialog(list[7], [](bool) {}), buildRedownloadDialog(list[0], [](bool) {})});
}

// Gives each pill the same progress of 0.4, so they differ by status alone. The deleted status has
// no row in everyState(), so this is the sheet to check it on.
QWidget *pills() {
  auto *host = new QWidget;
  auto *layout = new QVBoxLayout(host);
  auto *line = new QHBoxLayout;
  for (TaskStatus s : {TaskStatus::downloading, TaskStatus::completed, TaskStatus::paused, TaskStatus::failed,
                       TaskStatus::parsing, TaskStatus::verifying, TaskStatus::waiting, TaskStatus::deleted}) {
    line->addWidget(new TaskStatusPill(s, false, 0.4));
  }
  // The downloading status is drawn a second time with the flag set, to compare with the first
  // pill in the line.
  line->addWidget(new TaskStatusPill(TaskStatus::downloading, true, 0.4));
  line->addStretch();
  layout->addLayout(line);
  layout->addStretch();
  host->resize(1360, 200);
  return host;
}

// The chip's four states: running, not ready, no cards, cards.
QWidget *chips() {
  auto *host = new QWidget;
  auto *line = new QHBoxLayout(host);
  for (int i = 0; i < 4; ++i) {
    AccelerationChipEnv env;
    env.service = std::make_shared<AccelerationService>(nullptr);
    // Only the first chip has an end time: 29 × 60 + 41 = 1781 seconds from now, so 29:41 is left
    // when it is built.
    if (i == 0) env.service->setUntil(QDateTime::currentDateTimeUtc().addSecs(29 * 60 + 41));
    std::optional<Entitlements> e;
    // The first two chips keep an empty optional, which for the second means the entitlements are
    // not ready. The third has synced entitlements with 0 cards and the fourth has 3.
    if (i >= 2) {
      e = Entitlements();
      e->synced = true;
      e->accelerationCards = i == 2 ? 0 : 3;
    }
    // Captured by value, because the variable ends with this pass of the loop while the chip can
    // call the function later.
    env.entitlements = [e] { return e; };
    auto *chip = new AccelerationChip(env, host);
    // The slot does nothing; it is there for its capture. The connection holds a reference to the
    // service, so the service lives at least as long as the host that owns the chip.
    QObject::connect(host, &QObject::destroyed, [service = env.service] {});
    line->addWidget(chip);
  }
  line->addStretch();
  host->resize(1360, 120);
  return host;
}

// The saved setting asks for 5 tasks at once while the entitlement allows 3, so the sheet shows a
// choice above what the user is entitled to.
QWidget *settingsSection() {
  auto *host = new QWidget;
  auto *layout = new QVBoxLayout(host);
  layout->setContentsMargins(16, 12, 16, 12);
  auto *section = new DownloadSettingsSection(DownloadSettingsEnv{}, host);
  UserSettings s;
  s.maxConcurrentTasks = 5;
  section->setSettings(s);
  section->setEntitledConcurrency(3);
  layout->addWidget(section);
  layout->addStretch();
  // A plain widget doesn't fill its own background, so without this the area around the section
  // would stay unpainted by the host.
  host->setAutoFillBackground(true);
  host->resize(1360, 820);
  return host;
}

// Switches a finished sheet to the dark theme and returns the same widget, so it can wrap any
// builder. The theme arrives after construction here, so views have to read it when they paint or
// react to the change.
QWidget *dark(QWidget *w) {
  setThemeBrightness(w, Brightness::dark);
  return w;
}

}  // namespace downloads_sheets

// The names end up in the picture file names, and the name filter matches parts of them, so each
// has to be unique across all sheets.
OVRA_GALLERY_PAGE("transfer_signed_out", downloads_sheets::signedOut);
OVRA_GALLERY_PAGE("transfer_user_loading", downloads_sheets::userLoading);
OVRA_GALLERY_PAGE("transfer_list_loading", downloads_sheets::listLoading);
OVRA_GALLERY_PAGE("transfer_empty", downloads_sheets::empty);
OVRA_GALLERY_PAGE("transfer_tasks", downloads_sheets::tasks);
OVRA_GALLERY_PAGE("transfer_failed_tab", downloads_sheets::failedTab);
OVRA_GALLERY_PAGE("transfer_tasks_ad_row", downloads_sheets::tasksWithAdSlot);
OVRA_GALLERY_PAGE("transfer_tasks_ad_row_dark",
                  [] { return downloads_sheets::dark(downloads_sheets::tasksWithAdSlot()); });
OVRA_GALLERY_PAGE("transfer_action_sheets", downloads_sheets::actionSheets);
OVRA_GALLERY_PAGE("transfer_delete_dialogs", downloads_sheets::deleteDialogs);
OVRA_GALLERY_PAGE("transfer_redownload_dialogs", downloads_sheets::redownloadDialogs);
OVRA_GALLERY_PAGE("transfer_redownload_dialogs_dark",
                  [] { return downloads_sheets::dark(downloads_sheets::redownloadDialogs()); });
OVRA_GALLERY_PAGE("task_status_pills", downloads_sheets::pills);
OVRA_GALLERY_PAGE("transfer_acceleration_chip", downloads_sheets::chips);
OVRA_GALLERY_PAGE("download_settings_section", downloads_sheets::settingsSection);
OVRA_GALLERY_PAGE("download_settings_section_dark",
                  [] { return downloads_sheets::dark(downloads_sheets::settingsSection()); });
OVRA_GALLERY_PAGE("transfer_acceleration_chip_dark", [] { return downloads_sheets::dark(downloads_sheets::chips()); });
OVRA_GALLERY_PAGE("transfer_tasks_dark", [] { return downloads_sheets::dark(downloads_sheets::tasks()); });
OVRA_GALLERY_PAGE("transfer_empty_dark", [] { return downloads_sheets::dark(downloads_sheets::empty()); });
OVRA_GALLERY_PAGE("transfer_action_sheets_dark",
                  [] { return downloads_sheets::dark(downloads_sheets::actionSheets()); });
OVRA_GALLERY_PAGE("transfer_delete_dialogs_dark",
                  [] { return downloads_sheets::dark(downloads_sheets::deleteDialogs()); });
OVRA_GALLERY_PAGE("task_status_pills_dark", [] { return downloads_sheets::dark(downloads_sheets::pills()); });

}  // namespace ovra::gallery
