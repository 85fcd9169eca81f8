/*
 * Shows the signed-in user's cloud resources and runs the actions on them. The watched sign-in
 * state picks the body: a loading view, the signed-out page, or the app bar with the capacity card
 * and the list. In the signed-in body two subscriptions feed one model, one with the resources and
 * one with task changes, while a stacked layout switches between the list and a placeholder for
 * loading, error and empty. Delete, rename and the move to the vault are coroutines that ask
 * first, then edit, then invalidate the list provider so that the subscription brings new rows.
 */
#include "app/resources/ui/cloud_page.h"

#include "app/account/account_module.h"
#include "app/core/user_messages.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/resource_dialogs.h"
#include "app/resources/ui/resource_routes.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/router/app_router.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>

namespace ovra {

using resview::TextRole;

namespace {

// Long press and wheel-at-top on the list's viewport: the card menu and a refresh.
class CloudListGestures : public QObject {
 public:
  // The list is the parent, so this object lives exactly as long as the view it points to and
  // needs no other owner. The filter sits on the viewport because an item view receives its mouse
  // and wheel events there.
  CloudListGestures(QListView *list, std::function<void(const QModelIndex &, QPoint)> onLongPress,
                    std::function<void()> onPull)
      : QObject(list), list_(list), onLongPress_(std::move(onLongPress)), onPull_(std::move(onPull)) {
    timer_.setSingleShot(true);
    timer_.setInterval(ActionRow::kLongPressMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // The row is looked up when the timer fires, not at the press, so it is the one under the
      // press point at that moment. Over empty space fired_ stays false and the release passes
      // through as usual.
      const QModelIndex index = list_->indexAt(pressAt_);
      if (index.isValid()) {
        // Set before the callback, so the release that follows is already known to end a long
        // press.
        fired_ = true;
        onLongPress_(index, list_->viewport()->mapToGlobal(pressAt_));
      }
    });
    list->viewport()->installEventFilter(this);
  }
  // Events are observed and passed on; only the release that ends a long press is swallowed, which
  // keeps the view from also reporting a click.
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        pressAt_ = static_cast<QMouseEvent *>(event)->position().toPoint();
        fired_ = false;
        timer_.start();
        break;
      case QEvent::MouseMove:
        // The distance is taken from the press point, not from the last move. 4 px across and 4
        // down make 8 and keep the press alive; 5 and 4 make 9 and cancel it.
        if ((static_cast<QMouseEvent *>(event)->position().toPoint() - pressAt_).manhattanLength() > 8) timer_.stop();
        break;
      case QEvent::MouseButtonRelease:
        timer_.stop();
        if (fired_) return true;  // the long press was the gesture, not a tap
        break;
      case QEvent::Wheel:
        // The filter runs before the list scrolls, so the wheel step that reaches the top only
        // scrolls and the next one refreshes. In a list too short to scroll, minimum and value are
        // equal and each upward step counts.
        if (static_cast<QWheelEvent *>(event)->angleDelta().y() > 0 &&
            list_->verticalScrollBar()->value() == list_->verticalScrollBar()->minimum()) {
          onPull_();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QListView *list_;
  std::function<void(const QModelIndex &, QPoint)> onLongPress_;
  std::function<void()> onPull_;
  QTimer timer_;
  QPoint pressAt_;
  bool fired_ = false;
};

}  // namespace

CloudPage::CloudPage(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(&container), model_(new CloudResourceListModel(this)) {
  setObjectName(QStringLiteral("cloud_page"));
  layout_ = resview::column(this, 0);
  // A failing watch is reported and not passed on, so the page can still be built and show a body.
  try {
    userWatch_ =
        featureHooks().watchCurrentUser(container, [this](const CurrentUserState &state) { showUserState(state); });
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("cloud page"));
  }
  // If the watch threw or has not delivered a state yet, there is no body; the default state fills
  // the page until one arrives.
  if (!body_) showUserState(CurrentUserState{});
}

void CloudPage::showUserState(const CurrentUserState &state) {
  if (state.presence == UserPresence::signedIn && container_) {
    // This comes before the early return below because the user can change while the presence
    // stays signedIn, and the task account has to hear of that too.
    taskAccount_.signedIn(*container_, state.user ? state.user->userId : QString());
  }
  // The body is rebuilt only when the presence changes. Testing body_ as well lets the first call
  // through even if presence_ already holds the same value.
  if (body_ && state.presence == presence_) return;
  presence_ = state.presence;
  // The subscriptions go before the widgets, because their callbacks write to the list and the
  // stack that are about to be removed.
  subscriptions_.clear();
  hasList_ = false;
  list_ = nullptr;
  if (body_) {
    // Hidden now and deleted from the event loop, so a handler still running inside the old body
    // can finish. The model belongs to the page and outlives the body.
    body_->hide();
    body_->deleteLater();
  }
  if (state.presence == UserPresence::unknown) {
    body_ = new QWidget;
    auto *column = resview::column(body_, 0);
    column->addWidget(new AppBar(QStringLiteral("云盘")));
    column->addWidget(new LoadingView(QStringLiteral("正在读取登录状态…")), 1);
  } else if (state.presence == UserPresence::signedOut) {
    body_ = container_ ? featureHooks().signedOutPage(*container_, QStringLiteral("云盘")) : new QWidget;
  } else {
    buildCloudBody();
    // buildCloudBody() adds the body to the layout itself, so the shared addWidget below has to be
    // skipped.
    return;
  }
  layout_->addWidget(body_);
}

void CloudPage::buildCloudBody() {
  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("cloud_body"));
  auto *column = resview::column(body_, 0);
  column->addWidget(buildCloudAppBar());

  if (container_) {
    auto *capacity = new QWidget;
    capacity->setObjectName(QStringLiteral("cloud_capacity"));
    resview::column(capacity, 0, QMargins(16, 8, 16, 8))->addWidget(makeCapacityCard(*container_));
    column->addWidget(capacity);
  }

  auto *stackHolder = new QWidget;
  listStack_ = new QStackedLayout(stackHolder);
  listPage_ = new QWidget;
  auto *listColumn = resview::column(listPage_, 0);
  if (container_) {
    // A null slot means no banner. The banner is part of the list page, so the placeholder page
    // hides it together with the list.
    if (QWidget *banner = featureHooks().displayAdSlot(*container_, QStringLiteral("cloud_banner"))) {
      banner->setObjectName(QStringLiteral("cloud-top-banner"));
      listColumn->addWidget(banner);  // the slot keeps its own spacing below a loaded banner
    }
  }
  buildCloudList();
  listColumn->addWidget(list_, 1);
  placeholderPage_ = new QWidget;
  resview::column(placeholderPage_, 0);
  // The first widget added to a stacked layout becomes the current one, so the list page is in
  // front until showList() decides otherwise.
  listStack_->addWidget(listPage_);
  listStack_->addWidget(placeholderPage_);
  column->addWidget(stackHolder, 1);
  layout_->addWidget(body_);

  // This has to come last: it calls showList() at once, which needs the list, the stack and the
  // placeholder page in place.
  if (container_) followCloudValues();
}

// The app bar: the shell's menu button and the page menu (the vault, the page guide).
AppBar *CloudPage::buildCloudAppBar() {
  auto *bar = new AppBar(QStringLiteral("云盘"));
  bar->setObjectName(QStringLiteral("cloud_app_bar"));
  bar->setLeading(HomeShellScope::menuButtonOf(this));
  QPointer<CloudPage> self(this);
  auto *menu = new AppBarMenuButton(
      [] {
        return std::vector<AppBarMenuButton::Entry>{{QStringLiteral("保险箱"), QStringLiteral("vault")},
                                                    {QStringLiteral("页面介绍"), QStringLiteral("guide")}};
      },
      [self](const QVariant &value) {
        if (!self || !self->container_) return;
        // The value is the second member of an entry above. Only "vault" is tested, so a new entry
        // needs its own branch here or it opens the guide.
        if (value.toString() == QStringLiteral("vault")) {
          self->container_->read(appRouterProvider)->pushPage(QStringLiteral("/vault"));
          return;
        }
        // The guide needs its close handler before the overlay exists, so the handler shares a
        // holder that is filled afterwards. The QPointer inside turns null when the overlay is
        // destroyed, and a later click then does nothing.
        auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
        auto *sheet = makeCloudPageGuide([holder] {
          if (*holder) (*holder)->close();
        });
        *holder = new AppSheetOverlay(self->window(), sheet);
      });
  menu->setObjectName(QStringLiteral("cloud_page_menu"));
  menu->setToolTip(QStringLiteral("更多"));
  bar->addAction(new AppBarActionSlot(menu));
  return bar;
}

// The resource list with its taps, context menu, long-press and pull-to-refresh.
void CloudPage::buildCloudList() {
  list_ = new QListView;
  list_->setObjectName(QStringLiteral("cloud_resource_list"));
  list_->setModel(model_);
  list_->setItemDelegate(new CloudResourceDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows may differ in height; with uniform sizes the view would use the first row's height for
  // the whole list.
  list_->setUniformItemSizes(false);
  // The viewport's own fill and the style's background both have to go for the page behind the
  // list to show through.
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex &index) {
    // A row without a resource gives null here, and a tap on it does nothing.
    if (const Resource *resource = model_->resourceAt(index.row())) openResource(*resource);
  });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
    // Over empty space indexAt() returns an invalid index with row -1, so resourceAt() has to
    // answer that with null. The position is in viewport coordinates, which is why the viewport
    // maps it.
    if (const Resource *resource = model_->resourceAt(list_->indexAt(pos).row())) {
      showActionMenu(*resource, list_->viewport()->mapToGlobal(pos));
    }
  });
  // The pointer is not kept because the list owns the object; a new list after a sign-in gets its
  // own.
  new CloudListGestures(
      list_,
      [this](const QModelIndex &index, QPoint global) {
        if (const Resource *resource = model_->resourceAt(index.row())) showActionMenu(*resource, global);
      },
      [this] { spawnGuarded(pullToRefresh(), QStringLiteral("cloud refresh")); });
}

// The cloud list and the task list, now and after every change.
void CloudPage::followCloudValues() {
  subscriptions_.push_back(container_->listen(
      cloudResourcesProvider, [this](const AsyncValue<std::vector<Resource>> &value) { showList(value); }));
  // The task list arrives as changes worked out on the database worker: a write touches only the rows of
  // the resources whose tasks it changed.
  const auto showTasks = [this](const AsyncValue<TaskListChanges> &value) {
    if (value.hasValue()) {
      model_->applyTaskChanges(value.value());
    } else {
      // Without a value the task data is dropped, so the rows do not go on showing an outdated
      // state.
      model_->clearTasks();
    }
  };
  subscriptions_.push_back(container_->listen(taskListChangesProvider, showTasks));
  // The current values are applied by hand after both listeners are in place, so the page fills at
  // once and does not wait for the next change.
  showList(container_->read(cloudResourcesProvider));
  showTasks(container_->read(taskListChangesProvider));
}

// Swaps the placeholder page's single child and brings that page to the front. The list and its
// gesture filter are hidden then, so the wrapper gets its own refresh callback.
void CloudPage::setPlaceholder(QWidget *child) {
  QLayout *layout = placeholderPage_->layout();
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *old = item->widget()) {
      old->hide();
      // The old child may hold the button whose click led here, such as the retry button, so it
      // must not be deleted on the spot.
      old->deleteLater();
    }
    delete item;
  }
  QPointer<CloudPage> self(this);
  layout->addWidget(new ListPlaceholder(child, [self] {
    if (self) spawnGuarded(self->pullToRefresh(), QStringLiteral("cloud refresh"));
  }));
  listStack_->setCurrentWidget(placeholderPage_);
}

void CloudPage::showList(const AsyncValue<std::vector<Resource>> &value) {
  // Outside the signed-in body there is no list, and no placeholder page to write to either.
  if (!list_) return;
  QPointer<CloudPage> self(this);
  if (value.isLoading()) {
    // After an invalidation the old list stays until the new one is there.
    if (!hasList_) setPlaceholder(new LoadingView(QStringLiteral("正在读取资源信息…")));
    return;
  }
  if (value.hasError()) {
    // With the flag down, the loading state after a retry shows the loading view; otherwise the
    // error would stay up while the list is read again.
    hasList_ = false;
    ViewError error{userMessageFor(value.error()), std::nullopt, false};
    setPlaceholder(new RetryErrorView(error, [self] {
      // Nothing is reloaded directly: the provider is marked stale and the subscription brings the
      // new value back to showList().
      if (self && self->container_) self->container_->invalidate(cloudResourcesProvider);
    }));
    return;
  }
  // An empty list counts as loaded too, so a later reload leaves the empty state in place and does
  // not flash the loading view.
  hasList_ = true;
  if (value.value().empty()) {
    EmptyState::Options empty;
    empty.icon = AppIconRef("cloud-drive", true);
    empty.actionLabel = QStringLiteral("添加资源");
    empty.primary = true;
    empty.action = [self] {
      if (self && self->container_) self->container_->read(appRouterProvider)->pushPage(QStringLiteral("/cloud/add"));
    };
    auto *state = new EmptyState(empty);
    state->setObjectName(QStringLiteral("cloud_empty_state"));
    // The list is hidden now, but the model would otherwise keep rows for resources that are no
    // longer there.
    model_->setResources({});
    setPlaceholder(state);
    return;
  }
  // The rows are set before the page is switched, so the list does not come to the front with old
  // content.
  model_->setResources(value.value());
  listStack_->setCurrentWidget(listPage_);
}

void CloudPage::openResource(const Resource &resource) {
  if (container_) container_->read(appRouterProvider)->pushPage(resourcePageRoute(resource.id));
}

void CloudPage::toast(const QString &message, AppNoticeKind tone) {
  showAppToast(message, this, kDefaultToastDuration, std::nullopt, tone);
}

void CloudPage::showActionMenu(const Resource &resource, const QPoint &globalPos) {
  QPointer<CloudPage> self(this);
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("cloud_resource_menu"));
  // Each request builds a new menu; without this attribute closed menus would pile up as children
  // of the page.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The action key serves as the item's object name and as the string that onAction() compares, so
  // both places have to change together.
  const auto add = [&](const QString &text, const QString &action, bool enabled) {
    QAction *item = menu->addAction(text);
    item->setObjectName(action);
    item->setEnabled(enabled);
    // The resource is copied into the handler because the reference points into the model, whose
    // rows may be replaced while the menu is open.
    connect(item, &QAction::triggered, this, [self, resource, action] {
      if (self) self->onAction(resource, action);
    });
  };
  add(isCollection(resource) ? QStringLiteral("打开文件夹") : QStringLiteral("打开文件"), QStringLiteral("open"), true);
  // An entry that has nothing to copy stays visible but disabled, so the menu keeps the same order
  // for all resources.
  add(QStringLiteral("复制资源链接"), QStringLiteral("copyMagnet"), resource.magnet && !resource.magnet->isEmpty());
  add(QStringLiteral("复制资源标识"), QStringLiteral("copyResourceId"), !resource.infoHash.trimmed().isEmpty());
  add(QStringLiteral("移入保险箱"), QStringLiteral("moveToVault"), true);
  add(QStringLiteral("重命名"), QStringLiteral("rename"), true);
  add(QStringLiteral("删除"), QStringLiteral("delete"), true);
  // popup() returns at once, unlike exec(), so the handlers run later from the event loop.
  menu->popup(globalPos);
}

// Copying and opening finish here, while the three actions that ask the user first are started as
// separate coroutines. An unknown key does nothing.
void CloudPage::onAction(const Resource &resource, const QString &action) {
  if (action == QStringLiteral("open")) {
    openResource(resource);
  } else if (action == QStringLiteral("copyMagnet")) {
    // The same condition that disables the menu entry, tested again so that the dereference below
    // does not depend on the caller.
    if (!resource.magnet || resource.magnet->isEmpty()) return;
    QGuiApplication::clipboard()->setText(*resource.magnet);
    toast(QStringLiteral("资源链接已复制"), AppNoticeKind::success);
  } else if (action == QStringLiteral("copyResourceId")) {
    // Trimmed as in the menu's test: a value of spaces only counts as missing, and the copied text
    // has no stray spaces.
    const QString id = resource.infoHash.trimmed();
    if (id.isEmpty()) return;
    QGuiApplication::clipboard()->setText(id);
    toast(QStringLiteral("资源标识已复制"), AppNoticeKind::success);
  } else if (action == QStringLiteral("moveToVault")) {
    spawnGuarded(moveToVault(resource), QStringLiteral("cloud move to vault"));
  } else if (action == QStringLiteral("rename")) {
    spawnGuarded(promptRename(resource), QStringLiteral("cloud rename"));
  } else if (action == QStringLiteral("delete")) {
    spawnGuarded(confirmRemove(resource), QStringLiteral("cloud delete"));
  }
}

// The resource is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle after the first co_await.
QCoro::Task<void> CloudPage::confirmRemove(Resource resource) {
  QPointer<CloudPage> self(this);
  auto asking = askConfirm(this, ConfirmTexts{QStringLiteral("删除资源"),
                                              QStringLiteral("资源会从云盘列表移除，本机已下载的文件不会被删除。"),
                                              QStringLiteral("删除"), true});
  const bool confirmed = co_await std::move(asking);
  // The page may be gone once the dialog closes, so self is tested before container_, which is a
  // member.
  if (!confirmed || !self || !container_) co_return;
  // The shared pointer keeps the service alive until the edit is done, even if its provider lets
  // go of it in between.
  const std::shared_ptr<ResourceEdits> edits = container_->read(resourceEditsProvider);
  const Result<void> removed = co_await edits->removeFromCloud(resource.id);
  if (!self) co_return;
  if (removed.isFailure()) {
    toast(userMessageFor(removed.error()), AppNoticeKind::error);
    co_return;
  }
  toast(QStringLiteral("资源已从云盘移除，本机文件保留"), AppNoticeKind::success);
  // Only a successful removal gets here; after a failure the list is left as it was. The old rows
  // stay visible until the reload delivers the new ones.
  if (container_) container_->invalidate(cloudResourcesProvider);
}

QCoro::Task<void> CloudPage::promptRename(Resource resource) {
  QPointer<CloudPage> self(this);
  const std::optional<QString> entered = co_await askRename(this, resource.name);
  if (!entered || !self || !container_) co_return;
  const QString name = entered->trimmed();
  // A name that is blank or unchanged after trimming ends without a write or a toast: " Film "
  // entered for "Film" trims to the same name and stops here.
  if (name.isEmpty() || name == resource.name) co_return;
  const std::shared_ptr<ResourceEdits> edits = container_->read(resourceEditsProvider);
  const Result<void> renamed = co_await edits->rename(name, resource.id);
  if (!self) co_return;
  if (renamed.isFailure()) {
    toast(userMessageFor(renamed.error()), AppNoticeKind::error);
    co_return;
  }
  toast(QStringLiteral("已重命名"), AppNoticeKind::success);
  // The new name is not written into the model here; the row changes when the provider has read
  // the list again.
  if (container_) container_->invalidate(cloudResourcesProvider);
}

QCoro::Task<void> CloudPage::moveToVault(Resource resource) {
  QPointer<CloudPage> self(this);
  const VaultMoveTexts texts = VaultMoveTexts::in();
  auto asking = askConfirm(this, ConfirmTexts{texts.title, texts.text, texts.confirm, false});
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !self || !container_) co_return;
  const std::shared_ptr<VaultService> vault = container_->read(vaultServiceProvider);
  const Result<VaultMoveResult> moved = co_await vault->moveIn(resource.id);
  if (!self) co_return;
  if (moved.isFailure()) {
    toast(userMessageFor(moved.error()), AppNoticeKind::error);
    co_return;
  }
  // A resource that was already in the vault is still a success, but it gets the info tone and the
  // toast text is chosen from the result.
  toast(vaultMoveToast(true, moved.value()),
        moved.value().alreadyInVault ? AppNoticeKind::info : AppNoticeKind::success);
  if (container_) {
    // The move concerns both lists, so both providers are invalidated; with only the first, a
    // vault list read earlier could stay out of date.
    container_->invalidate(cloudResourcesProvider);
    container_->invalidate(vaultResourcesProvider);
  }
}

QCoro::Task<void> CloudPage::pullToRefresh() {
  if (!container_) co_return;
  // The page may be destroyed during the waits below, so from here on only this local pointer is
  // used and no member is touched.
  QPointer<ServiceContainer> scope = container_;
  try {
    const std::shared_ptr<ResourceRepository> repository = scope->read(resourceRepositoryProvider);
    // The remote refresh has to finish before the invalidation, or the list would be read again
    // from the store before the new data is in it.
    co_await repository->refreshFromRemote();
    if (!scope) co_return;
    scope->invalidate(cloudResourcesProvider);
    scope->invalidate(capacitySummaryProvider);
    // Waiting for the reload makes the task end only when the new list is there, and it brings a
    // load error into the catch below.
    co_await scope->future(cloudResourcesProvider);
  } catch (...) {
    // A refresh never fails: the list is read again from the local store.
  }
}

// The sheet is built without a parent, so the caller has to hand it to an owner, as the page menu
// does with its overlay.
QWidget *makeCloudPageGuide(std::function<void()> onClose) {
  auto *sheet = new resview::SheetSurface(0.72);
  sheet->setObjectName(QStringLiteral("cloud-page-guide"));
  sheet->setMinimumHeight(420);
  auto *layout = resview::column(sheet, 12, QMargins(20, 16, 20, 20));
  auto *header = new QWidget;
  auto *headerRow = resview::row(header, 8);
  headerRow->addWidget(resview::text(QStringLiteral("页面介绍"), TextRole::title), 1);
  headerRow->addWidget(new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭"), std::move(onClose)));
  layout->addWidget(header);
  const std::pair<const char *, const char *> items[] = {
      {"云盘容量", "顶部卡片显示已用容量和剩余空间，点击卡片可以打开容量页面。"},
      {"打开资源", "点击“资源合集”或“资源文件”中的任意一行，进入资源详情查看文件和下载进度。"},
      {"长按更多操作",
       "长按资源行，可以打开、复制资源链接、复制资源标识、移入保险箱、重命名或删除。删除只移除云盘记录，不删除本机已下"
       "载的文件。"},
      {"下载状态", "资源行会显示已下载、正在下载等状态，具体文件进度在资源详情里查看。"},
      {"保险箱", "在右上角“更多”里进入。保险箱只收藏资源信息，不移动本机文件。"},
  };
  auto *list = new QWidget;
  auto *listColumn = resview::column(list, 14);
  // The numbers follow the array's order, so the first heading reads "1. 云盘容量" and an inserted
  // item renumbers those after it.
  int n = 1;
  for (const auto &[title, text] : items) {
    auto *item = new QWidget;
    auto *itemColumn = resview::column(item, 4);
    itemColumn->addWidget(resview::text(QStringLiteral("%1. ").arg(n++) + QString::fromUtf8(title), TextRole::bold));
    itemColumn->addWidget(resview::text(QString::fromUtf8(text), TextRole::small));
    listColumn->addWidget(item);
  }
  // The stretch takes up spare height, so the items stay together at the top when the area is
  // taller than the text.
  listColumn->addStretch(1);
  layout->addWidget(makePlainScrollArea(list), 1);
  return sheet;
}

}  // namespace ovra
