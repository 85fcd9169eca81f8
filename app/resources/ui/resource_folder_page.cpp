/*
 * Shows one resource's folder and joins three sources: the loader with the folder, the selection
 * state with the user's choice and the task list with the downloads. A change in the loader or the
 * vault session runs rebuild, which picks one body among gate, files, empty, error and loading; a
 * change in the selection refreshes only the chrome around the list. Task changes go to the rows
 * and cause a reload when a status changes. Clicks and menus call the selection state, which
 * reaches the app through the callbacks filled in by folderPageActions.
 */
#include "app/resources/ui/resource_folder_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/analytics/analytics_tracker.h"
#include "app/core/format.h"
#include "app/core/user_messages.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/folder_file_delegate.h"
#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_dialogs.h"
#include "app/resources/ui/resource_routes.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/resources/ui/vault_unlock_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace ovra {

using folderrules::FileSortOrder;
using resview::TextRole;

// Returns a reference to one function-local static, so assigning to the result replaces how tasks
// are created for all later calls in the program.
CreateDownloadTasks &createDownloadTasksHook() {
  static CreateDownloadTasks hook = [](ServiceContainer &container, QStringList ids,
                                       QString resourceId) -> QCoro::Task<Result<std::vector<Task>>> {
    std::shared_ptr<TaskService> tasks;
    // Reading the provider can throw, while the caller expects a Result, so the exception becomes
    // a Failure.
    try {
      tasks = container.read(taskServiceProvider);
    } catch (...) {
      co_return Failure(AppError::fromCurrent());
    }
    // The service is held until the request ends.
    Result<std::vector<Task>> created = co_await tasks->createDownloadTasks(ids, resourceId);
    co_return created;
  };
  return hook;
}

// The callbacks can outlive the container and the page, so both are held through QPointers. The
// captures of a lambda coroutine live in its closure and not in the coroutine frame, so scope is
// used only before a co_await; a service needed during the wait is kept in a local shared pointer.
FolderPageActions folderPageActions(ServiceContainer &container, QWidget *page, std::function<void()> reload) {
  QPointer<ServiceContainer> scope(&container);
  QPointer<QWidget> view(page);
  FolderPageActions a;
  a.createDownloadTasks = [scope](QStringList ids, QString resourceId) -> QCoro::Task<Result<std::vector<Task>>> {
    if (!scope) co_return Failure(AppError::create(AppErrorCode::unknown, QStringLiteral("应用正在关闭")));
    auto job = createDownloadTasksHook()(*scope, ids, resourceId);
    Result<std::vector<Task>> created = co_await std::move(job);
    co_return created;
  };
  a.pushLogin = [scope]() -> QCoro::Task<void> {
    if (!scope) co_return;
    std::shared_ptr<AppRouter> router = scope->read(appRouterProvider);
    co_await router->push(QStringLiteral("/login"));
  };
  a.hasCurrentUser = [scope]() -> QCoro::Task<bool> {
    if (!scope) co_return false;
    std::shared_ptr<SessionStore> session = scope->read(sessionStoreProvider);
    const std::optional<QString> user = co_await session->currentUserId();
    // A missing user id and an empty one both count as nobody signed in.
    co_return user && !user->isEmpty();
  };
  a.promoteGuestPreview = [scope](QString previewId) -> QCoro::Task<Result<ResourceFolder>> {
    if (!scope) co_return Failure(AppError::create(AppErrorCode::unknown, QStringLiteral("应用正在关闭")));
    std::shared_ptr<ResourceService> service = scope->read(resourceServiceProvider);
    Result<ResourceFolder> promoted = co_await service->promoteGuestPreviewGuarded(previewId);
    co_return promoted;
  };
  a.replacePage = [scope](QString location) {
    if (scope) replaceWithRoute(*scope->read(appRouterProvider), location);
  };
  a.reloadFolder = std::move(reload);
  a.invalidateCloudList = [scope] {
    if (scope) scope->invalidate(cloudResourcesProvider);
  };
  a.toast = [view](QString message, AppNoticeKind tone) {
    showAppToast(message, view.data(), kDefaultToastDuration, std::nullopt, tone);
  };
  a.track = [scope](QString event, EventPropertyMap properties) {
    // Tracking is a side effect of a download, so an exception from it ends here and does not
    // break the download's own flow.
    try {
      if (scope) scope->read(analyticsTrackerProvider)->track(event, properties);
    } catch (...) {
    }
  };
  // The MIME type is not used. When the container is gone this reports success, which makes
  // ResourceFileSelectionState::openLocalFile end without a toast.
  a.openLocalFile = [scope](QString uri, std::optional<QString>) -> QCoro::Task<Result<void>> {
    if (!scope) co_return Success();
    const QString path = uri.startsWith(QStringLiteral("file://")) ? QUrl(uri).toLocalFile() : uri;
    co_return scope->read(localFileOpenerProvider)->openFile(path);
  };
  a.copyToClipboard = [](QString text) { QGuiApplication::clipboard()->setText(text); };
  return a;
}

// The session and the loader must exist before the first rebuild, which reads both. The selection
// state gets a reload callback that holds the loader weakly, since a download may finish after the
// page is gone.
ResourceFolderPage::ResourceFolderPage(ServiceContainer &container, QString resourceId, QWidget *parent)
    : QWidget(parent),
      container_(&container),
      resourceId_(std::move(resourceId)),
      tasks_([id = resourceId_](const Task &task) -> std::optional<QString> {
        // The key of a task is its file id. Tasks of other resources, and those without a file id,
        // have no row here and get no key.
        if (task.resourceId != id || task.resourceFileId.isEmpty()) return std::nullopt;
        return task.resourceFileId;
      }) {
  setObjectName(QStringLiteral("resource_folder_page"));
  layout_ = resview::column(this, 0);
  bar_ = new AppBar(QStringLiteral("资源文件夹"));
  bar_->setObjectName(QStringLiteral("resource_folder_app_bar"));
  bar_->setLeading(makeBackButton(this));
  layout_->addWidget(bar_);
  session_ = container.read(vaultSessionProvider);
  loader_ = new ResourceFolderLoader(container, resourceId_, this);
  QPointer<ResourceFolderLoader> loader(loader_);
  selection_ = new ResourceFileSelectionState(resourceId_,
                                              folderPageActions(container, this,
                                                                [loader] {
                                                                  if (loader) loader->reload();
                                                                }),
                                              this);
  connect(loader_, &ResourceFolderLoader::changed, this, &ResourceFolderPage::rebuild);
  connect(session_.get(), &VaultSession::changed, this, &ResourceFolderPage::rebuild);
  connect(selection_, &ResourceFileSelectionState::changed, this, &ResourceFolderPage::refreshSelectionChrome);
  if (featureHooks().watchCurrentUser) {
    userWatch_ = featureHooks().watchCurrentUser(container, [this](const CurrentUserState &state) {
      if (state.presence == UserPresence::signedIn && container_) {
        // A signed-in state that carries no user record passes an empty id.
        taskAccount_.signedIn(*container_, state.user ? state.user->userId : QString());
      }
    });
  }
  subscriptions_.push_back(container.listen(taskListChangesProvider, [this](const AsyncValue<TaskListChanges> &v) {
    if (v.hasValue()) onTasks(v.value());
  }));
  // The loader already emitted changed in its constructor, before the connection above was made,
  // so the first body is built by an explicit call.
  rebuild();
  const auto changes = container.read(taskListChangesProvider);
  // The changes the provider already holds are applied once, so that tasks from before the page
  // was opened reach the rows too.
  if (changes.hasValue()) onTasks(changes.value());
}

void ResourceFolderPage::onTasks(const TaskListChanges &changes) {
  // The list's changes come worked out on the database worker; only this resource's files are touched.
  const TaskListGroups::Applied applied = tasks_.apply(changes);
  // A whole change replaces the model's task map, so a file without a shown task is simply left
  // out of it.
  if (applied.whole) {
    QHash<QString, Task> shown;
    for (auto it = tasks_.groups().cbegin(); it != tasks_.groups().cend(); ++it) {
      if (auto task = folderrules::shownTask(*it)) shown.insert(it.key(), std::move(*task));
    }
    selection_->setTasks(std::move(shown));
  } else if (!applied.keys.isEmpty()) {
    // Here a missing task must be said outright: a file whose group is gone is entered with
    // nullopt, which tells the model to drop its task. Leaving the file out would keep the old one
    // on its row.
    QHash<QString, std::optional<Task>> shown;
    for (const QString &fileId : applied.keys) {
      const TaskListGroups::Group *tasks = tasks_.group(fileId);
      shown.insert(fileId, tasks ? folderrules::shownTask(*tasks) : std::nullopt);
    }
    selection_->updateTasks(shown);
  }
  // A task created, removed or changing status reads the folder again; progress alone does not.
  if (tasksSeen_ && applied.statusChanged) loader_->reload();
  // The first batch only describes the tasks found on opening, when the loader has already started
  // to read the folder, so it causes no second load.
  tasksSeen_ = true;
}

// Works out the kind of body from the loader and the session, renews the bar, and then either
// hands the folder to the list in place or replaces the whole body.
void ResourceFolderPage::rebuild() {
  const std::shared_ptr<const ResourceFolder> folder = loader_->folder();
  // A folder in the vault stays behind the gate until the session is unlocked. This is worked out
  // anew on each call, because a change of the vault session leads here as well.
  const bool gated = folder && folder->detail.resource.vaultFlag && !session_->isUnlocked();
  QString kind;
  if (gated) {
    kind = QStringLiteral("gate");
  } else if (folder) {
    kind = folder->detail.files.empty() ? QStringLiteral("empty") : QStringLiteral("files");
  } else {
    // Reached only without a folder. A folder loaded earlier wins over an error, so a failed
    // reload leaves the files on screen, and a retry shows the loading view because loading is
    // then true.
    kind = loader_->error() && !loader_->loading() ? QStringLiteral("error") : QStringLiteral("loading");
  }
  // The name of a locked resource is kept out of the title, which falls back to the general one.
  bar_->setTitle(folder && !gated ? folder->detail.resource.name : QStringLiteral("资源文件夹"));
  // Behind the gate the unlock page brings its own bar.
  bar_->setVisible(!gated);
  // The vault button follows the loaded flag; while loading or failed it offers "移入保险箱".
  const bool inVault = folder && folder->detail.resource.vaultFlag;
  // The button is made anew each time, since its icon, its text and the inVault value its handler
  // captures all depend on the flag.
  if (vaultAction_) {
    vaultAction_->hide();
    vaultAction_->deleteLater();
  }
  QPointer<ResourceFolderPage> self(this);
  auto *toggle =
      new AppBarIconButton(AppIconRef::line(inVault ? "lock-open" : "lock"),
                           inVault ? QStringLiteral("移出保险箱") : QStringLiteral("移入保险箱"), [self, inVault] {
                             if (self) spawnGuarded(self->toggleVault(inVault), QStringLiteral("folder vault"));
                           });
  toggle->setObjectName(QStringLiteral("folder_vault_action"));
  vaultAction_ = new AppBarActionSlot(toggle);
  bar_->addAction(vaultAction_);
  vaultAction_->setVisible(!gated);

  // Only the file list is reused. A reload passes here when it starts and again when it ends, and
  // rebuilding the view each time would throw the user back to the top.
  if (folder && kind == shownKind_ && kind == QStringLiteral("files")) {
    selection_->setFolder(folder, loader_->folderIndex());  // keeps the list and its scroll position
    return;
  }
  shownKind_ = kind;
  // The old body vanishes at once but lives until control is back in the event loop. That matters
  // because the call can come from inside it: the retry button calls reload, which emits changed
  // and so runs this method during its own click.
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  // These point into the old body. chrome_ must be null before setFolder below, whose changed
  // signal would otherwise refresh widgets that are waiting for deletion.
  list_ = nullptr;
  chrome_ = nullptr;
  bottomBar_ = nullptr;
  if (kind == QStringLiteral("gate")) {
    body_ = container_ ? new VaultUnlockPage(*container_) : new QWidget;
  } else if (kind == QStringLiteral("loading")) {
    body_ = new LoadingView(QStringLiteral("正在读取资源文件…"));
  } else if (kind == QStringLiteral("error")) {
    ViewError error{userMessageFor(loader_->error()), std::nullopt, false};
    body_ = new RetryErrorView(error, [self] {
      if (self) self->loader_->reload();
    });
  } else if (kind == QStringLiteral("empty")) {
    EmptyState::Options empty;
    empty.icon = AppIconRef::line("inbox");
    empty.title = QStringLiteral("这个资源没有文件");
    empty.message = QStringLiteral("解析出的文件列表为空。可以回到云盘重新解析，或删除这个资源。");
    body_ = new EmptyState(empty);
  } else {
    // The folder goes in before the view is built, because the chrome reads its kinds and counts
    // while it is being made.
    selection_->setFolder(folder, loader_->folderIndex());
    body_ = buildSelectionView();
  }
  layout_->addWidget(body_, 1);
}

namespace {

// Empties a layout but defers the deletion of its widgets: a click on a button in the bottom bar
// can change the selection, which clears that same bar while the click is still being handled.
// takeAt hands over the layout item, which does not own the widget, so the item is deleted right
// here.
void clearChromeLayout(QLayout *layout) {
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
}

}  // namespace

QWidget *ResourceFolderPage::buildSelectionView() {
  auto *view = new QWidget;
  view->setObjectName(QStringLiteral("resource_file_selection"));
  auto *column = resview::column(view, 0);
  chrome_ = new QWidget;
  chromeTop_ = resview::column(chrome_, 10, QMargins(16, 12, 16, 4));
  column->addWidget(chrome_);
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("folder_file_list"));
  // The model belongs to the selection state and not to the view, so it survives when the body is
  // replaced.
  list_->setModel(&selection_->model());
  list_->setItemDelegate(new FolderFileDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  // The view's own selection stays off because the choice is kept as file ids in the selection
  // state.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->viewport()->setAutoFillBackground(false);
  // The signal carries only the index, so the point for the hit test is taken from the cursor and
  // mapped to the viewport, whose coordinates visualRect uses as well.
  connect(list_, &QListView::clicked, this,
          [this](const QModelIndex &index) { onRowClicked(index, list_->viewport()->mapFromGlobal(QCursor::pos())); });
  column->addWidget(list_, 1);
  // Null never equals the current folder, so the refresh below builds the top part instead of
  // updating chips of an earlier view.
  chromeFolder_ = nullptr;
  bottomBar_ = new QWidget;
  bottomBar_->setObjectName(QStringLiteral("folder_selection_bar"));
  // Installs the horizontal layout that refreshSelectionBar clears, fills and casts to
  // QHBoxLayout.
  resview::row(bottomBar_, 10, QMargins(16, 10, 16, 12));
  column->addWidget(bottomBar_);
  refreshSelectionChrome();
  return view;
}

void ResourceFolderPage::refreshSelectionChrome() {
  // The selection can change while no file list is shown, for instance during setFolder in
  // rebuild, and then there is nothing to refresh.
  if (!chrome_ || !selection_->folder()) return;
  const ResourceFolder &folder = *selection_->folder();
  const bool selecting = selection_->selectionMode();
  // For the same folder and mode, only the marked chip can differ in the top part. Updating the
  // chips in place keeps the sideways scroll position of their strip.
  if (chromeFolder_ == selection_->sharedFolder() && chromeSelecting_ == selecting) {
    const int chosen = selection_->selectedChip();
    // Position 0 is the chip for all files and position i stands for kinds()[i - 1], the same
    // numbering as selectedChip.
    for (std::size_t i = 0; i < kindChips_.size(); ++i) {
      if (kindChips_[i]) kindChips_[i]->setSelected(int(i) == chosen);
    }
  } else {
    chromeFolder_ = selection_->sharedFolder();
    chromeSelecting_ = selecting;
    buildSelectionChromeTop(folder);
  }
  refreshSelectionBar();
}

// Builds the summary card, the hint and the kind chips from nothing. It runs when the folder or
// the mode changes, as the select button's text and icon follow the mode.
void ResourceFolderPage::buildSelectionChromeTop(const ResourceFolder &folder) {
  clearChromeLayout(chromeTop_);
  QPointer<ResourceFolderPage> self(this);

  // Summary card.
  qint64 stored = 0;
  // A local copy counts under the same two conditions as in usableLocalFile. With sizes 300 and
  // 200, where the second no longer exists, the sum is 300.
  for (const LocalFile &local : folder.localFiles) {
    if (local.exists && !local.localUri.isEmpty()) stored += local.size;
  }
  auto *summary = new QWidget;
  auto *summaryRow = resview::row(summary, 12);
  summaryRow->addWidget(new IconToneTile(AppIconRef::line("folder"), IconTone::blue, 44));
  auto *summaryText = new QWidget;
  auto *summaryColumn = resview::column(summaryText, 2);
  summaryColumn->addWidget(resview::text(QStringLiteral("%1 个文件").arg(folder.detail.files.size()), TextRole::bold,
                                         QStringLiteral("folder_summary_count")));
  summaryColumn->addWidget(resview::oneLine(
      Format::bytes(folder.detail.resource.totalSize) + QStringLiteral(" · 已存 ") + Format::bytes(stored),
      TextRole::small, QStringLiteral("folder_summary_sizes")));
  summaryRow->addWidget(summaryText, 1);
  const bool selecting = selection_->selectionMode();
  // The old chips are already waiting for deletion, so their pointers are dropped before the new
  // ones are added in chip order.
  kindChips_.clear();
  auto *select = new PillButton(
      selecting ? QStringLiteral("取消选择") : QStringLiteral("选择文件"),
      [self] {
        if (self) self->selection_->toggleSelectionMode();
      },
      resview::pill(V3PillStyle::brand, AppIconRef::line(selecting ? "x" : "list-checks"), false, false, 38));
  select->setObjectName(QStringLiteral("folder_select_toggle"));
  select->setEnabled(!folder.detail.files.empty());
  summaryRow->addWidget(select);
  chromeTop_->addWidget(new AppCard(summary, resview::cardPadding(QMargins(14, 12, 14, 12))));

  // Hint line.
  auto *hint = new QWidget;
  auto *hintRow = resview::row(hint, 8);
  auto *dot = new QWidget;
  dot->setFixedSize(6, 6);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                         .arg(appTheme().colors.primary.name())
                         .arg(ThemeMetrics::dotRadius));
  hintRow->addWidget(dot);
  hintRow->addWidget(resview::oneLine(QStringLiteral("勾选要下载的文件，未勾选只保留在云盘"), TextRole::small), 1);
  chromeTop_->addWidget(hint);

  // Kind chips.
  auto *chips = new QWidget;
  auto *chipRow = resview::row(chips, 8);
  const auto &kinds = selection_->kinds();
  const int chosen = selection_->selectedChip();
  auto *all = new CountFilterChip(QStringLiteral("全部"), int(folder.detail.files.size()), chosen == 0, [self] {
    if (self) self->selection_->setKindFilter(0);
  });
  all->setObjectName(QStringLiteral("folder_kind_chip_0"));
  chipRow->addWidget(all);
  kindChips_.push_back(all);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // One above the index, because 0 means all files. The handler captures this number by value,
    // so each chip keeps its own.
    const int chip = int(i) + 1;
    auto *button =
        new CountFilterChip(mediaKindLabel(kinds[i].mediaType), kinds[i].count, chosen == chip, [self, chip] {
          if (self) self->selection_->setKindFilter(chip);
        });
    button->setObjectName(QStringLiteral("folder_kind_chip_%1").arg(chip));
    chipRow->addWidget(button);
    kindChips_.push_back(button);
  }
  chipRow->addStretch(1);
  // The chips can be wider than the page, so they scroll sideways in a strip of fixed height and
  // do not widen the layout.
  auto *strip = new QScrollArea;
  strip->setWidget(chips);
  strip->setWidgetResizable(true);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setFixedHeight(56);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  strip->setStyleSheet(QStringLiteral(
      "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
  chromeTop_->addWidget(strip);
}

// Fills the bar anew on each selection change, so counts, labels and enabled states need no
// separate updates. Outside selection mode it is left empty and hidden.
void ResourceFolderPage::refreshSelectionBar() {
  const bool selecting = selection_->selectionMode();
  QPointer<ResourceFolderPage> self(this);
  clearChromeLayout(bottomBar_->layout());
  bottomBar_->setVisible(selecting);
  if (!selecting) return;
  auto *counts = new QWidget;
  auto *countColumn = resview::column(counts, 2);
  qint64 bytes = 0;
  for (const ResourceFile &file : selection_->selectedFiles()) bytes += file.size;
  countColumn->addWidget(resview::text(QStringLiteral("已选 %1 个文件").arg(selection_->selectedIds().size()),
                                       TextRole::bold, QStringLiteral("folder_selected_count")));
  countColumn->addWidget(resview::text(QStringLiteral("共 ") + Format::bytes(bytes), TextRole::small,
                                       QStringLiteral("folder_selected_bytes")));
  auto *bar = static_cast<QHBoxLayout *>(bottomBar_->layout());
  bar->addWidget(counts, 1);
  // The label uses allVisibleSelected, the same test by which toggleSelectAll decides, so the text
  // matches what a click does.
  QPushButton *toggleAll = makeThemedButton(
      selection_->allVisibleSelected() ? QStringLiteral("取消全选") : QStringLiteral("全选"), ButtonVariant::text);
  toggleAll->setObjectName(QStringLiteral("folder_select_all"));
  toggleAll->setEnabled(!selection_->visibleFiles().empty());
  connect(toggleAll, &QPushButton::clicked, this, [self] {
    if (self) self->selection_->toggleSelectAll();
  });
  bar->addWidget(toggleAll);
  // Counts only files that can be downloaded, while the byte sum above covers all chosen files.
  // With 5 chosen, 2 of them not selectable, the button shows 3; at 0 it is disabled.
  const int selectable = selection_->selectableSelectedCount();
  auto *download = new PillButton(
      QStringLiteral("下载所选（%1）").arg(selectable),
      [self] {
        // The files are gathered at the click, from the selection as it is then.
        if (self)
          spawnGuarded(self->selection_->downloadSelected(self->selection_->selectedFiles()),
                       QStringLiteral("folder download"));
      },
      resview::pill(V3PillStyle::solid, std::nullopt, false, false, 44));
  download->setObjectName(QStringLiteral("folder_download_selected"));
  download->setEnabled(selectable > 0);
  bar->addWidget(download);
}

// The order of the tests decides what a click means. The sort button comes first, before a file is
// looked up; in selection mode a hit on a file row only toggles the file; otherwise the click
// leads to the menu, a download or opening the file.
void ResourceFolderPage::onRowClicked(const QModelIndex &index, const QPoint &pos) {
  if (!index.isValid()) return;
  const auto hit = FolderFileDelegate::hitTest(index, list_->visualRect(index), pos);
  if (hit == FolderFileDelegate::Hit::sortButton) {
    showSortMenu(list_->viewport()->mapToGlobal(pos));
    return;
  }
  const ResourceFile *found = selection_->model().fileAt(index.row());
  if (!found || hit == FolderFileDelegate::Hit::none) return;
  // Copied because the pointer leads into the model's folder, which a later reload can replace
  // while a menu or a download still needs the file.
  const ResourceFile file = *found;
  if (selection_->selectionMode()) {
    selection_->toggleFile(file);
    return;
  }
  const ResourceFolder &folder = *selection_->folder();
  const std::optional<Task> task = selection_->model().taskOf(file);
  // A failed task matters only while there is no local copy. If an earlier copy exists, the
  // availability alone decides.
  const bool failedTask = task && task->status == TaskStatus::failed && !folderrules::hasLocalCopy(folder, file);
  const auto availability = folderrules::fileAvailability(folder, file);
  // The trailing button of a local file brings up the menu, while a click elsewhere on its row
  // opens the file directly.
  if (hit == FolderFileDelegate::Hit::trailingAction && availability == folderrules::FileAvailability::openLocal) {
    showLocalMenu(file, list_->viewport()->mapToGlobal(pos));
    return;
  }
  // A failed task is tried again by requesting a new download of this one file. With an
  // availability other than the two handled here, the click does nothing.
  if (failedTask || availability == folderrules::FileAvailability::download) {
    spawnGuarded(selection_->downloadSelected({file}), QStringLiteral("folder download"));
  } else if (availability == folderrules::FileAvailability::openLocal) {
    spawnGuarded(selection_->openLocalFile(file), QStringLiteral("folder open"));
  }
}

void ResourceFolderPage::showSortMenu(const QPoint &globalPos) {
  auto *menu = new QMenu(this);
  // popup returns at once and the page is the menu's parent, so without this attribute closed
  // menus would pile up until the page is destroyed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTip(QStringLiteral("排序方式"));
  for (FileSortOrder order : {FileSortOrder::type, FileSortOrder::name, FileSortOrder::size, FileSortOrder::status}) {
    QAction *item = menu->addAction(folderrules::sortOrderLabel(order));
    item->setCheckable(true);
    // Marks the order in force; the menu is built for each showing, so the mark needs no updating.
    item->setChecked(selection_->sortOrder() == order);
    QPointer<ResourceFolderPage> self(this);
    connect(item, &QAction::triggered, this, [self, order] {
      if (self) self->selection_->setSortOrder(order);
    });
  }
  menu->popup(globalPos);
}

// The handlers capture the file by value, because the menu is still open after this method has
// returned and the caller's file is gone.
void ResourceFolderPage::showLocalMenu(const ResourceFile &file, const QPoint &globalPos) {
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setToolTip(QStringLiteral("打开方式"));
  QPointer<ResourceFolderPage> self(this);
  connect(menu->addAction(QStringLiteral("用其他应用打开")), &QAction::triggered, this, [self, file] {
    if (self) spawnGuarded(self->selection_->openLocalFile(file), QStringLiteral("folder open"));
  });
  connect(menu->addAction(QStringLiteral("复制本机路径")), &QAction::triggered, this, [self, file] {
    if (self) self->selection_->copyLocalPath(file);
  });
  menu->popup(globalPos);
}

// Uses the flag the button was built with for the question, the direction and the toast, so the
// three agree even if a reload changes the folder while the dialog is open.
QCoro::Task<void> ResourceFolderPage::toggleVault(bool wasInVault) {
  QPointer<ResourceFolderPage> self(this);
  const VaultMoveTexts texts = wasInVault ? VaultMoveTexts::out() : VaultMoveTexts::in();
  auto asking = askConfirm(this, ConfirmTexts{texts.title, texts.text, texts.confirm, false});
  const bool confirmed = co_await std::move(asking);
  // The page can be closed and the container torn down while the question is open, so both are
  // tested before the move starts.
  if (!confirmed || !self || !container_) co_return;
  QPointer<ServiceContainer> scope = container_;
  const std::shared_ptr<VaultService> vault = scope->read(vaultServiceProvider);
  const QString id = resourceId_;
  auto job = wasInVault ? vault->moveOut(id) : vault->moveIn(id);
  const Result<VaultMoveResult> moved = co_await std::move(job);
  if (!self) co_return;
  if (moved.isFailure()) {
    showAppToast(userMessageFor(moved.error()), this, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
    co_return;
  }
  // A resource that was already in the wanted place is reported as a success with a flag set, and
  // the toast then takes the info tone.
  const bool already = wasInVault ? moved.value().alreadyOutOfVault : moved.value().alreadyInVault;
  showAppToast(vaultMoveToast(!wasInVault, moved.value()), this, kDefaultToastDuration, std::nullopt,
               already ? AppNoticeKind::info : AppNoticeKind::success);
  if (!scope) co_return;
  // The move affects the cloud list, the vault list and the open folder pages. The last call bumps
  // the revision this page's own loader listens to, so the folder is read again and rebuild makes
  // the vault button from the flag just loaded.
  scope->invalidate(cloudResourcesProvider);
  scope->invalidate(vaultResourcesProvider);
  invalidateResourceFolders(*scope);
}

}  // namespace ovra
