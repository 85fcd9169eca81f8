/*
 * Builds the two vault screens: the list of resources in the vault and the files of one of them.
 * VaultPage swaps its body for each value of vaultResourcesProvider, and a clicked row pushes that
 * resource's vault route. VaultResourcePage draws what its ResourceFolderLoader holds, rebuilds on
 * the loader's changed signal, and lets the user download or open files and move the resource out.
 * The body builders keep no state and act only through the callbacks passed in. Click handlers and
 * coroutines hold page and container as QPointer, since either may be gone when they run.
 */
#include "app/resources/ui/vault_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/analytics/analytics_tracker.h"
#include "app/core/format.h"
#include "app/core/user_messages.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/ui/folder_file_rules.h"
#include "app/resources/ui/parse_views.h"
#include "app/resources/ui/resource_dialogs.h"
#include "app/resources/ui/resource_folder_page.h"
#include "app/resources/ui/resource_routes.h"
#include "app/resources/ui/resource_view_kit.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/status_pill.h"

#include <QPushButton>
#include <QUrl>

namespace ovra {

using resview::TextRole;

namespace {

// A file's state label; its colour follows the theme of the view it sits in.
class VaultFileStatusPill : public StatusPill {
 public:
  // The base gets an invalid colour because color() below answers in its place.
  VaultFileStatusPill(const QString &text, StatusTone::Value tone) : StatusPill(text, QColor()), tone_(tone) {}
  // Looked up on each call from the widget's own theme, so only the tone has to be stored and a
  // theme change needs no update here.
  QColor color() const override { return StatusTone::color(themeOf(this), tone_); }

 private:
  StatusTone::Value tone_;
};

// Summary card above the list: number of resources, their total size and the lock rule.
QWidget *vaultHeader(int count, qint64 bytes, int minutes) {
  auto *inner = new QWidget;
  auto *column = resview::column(inner, 10);
  auto *top = new QWidget;
  auto *topRow = resview::row(top, 12);
  topRow->addWidget(new IconToneTile(AppIconRef::line("vault"), IconTone::amber, 44));
  auto *titles = new QWidget;
  auto *titleColumn = resview::column(titles, 2);
  titleColumn->addWidget(resview::text(QStringLiteral("保险箱已解锁"), TextRole::title));
  titleColumn->addWidget(resview::text(QStringLiteral("%1 个资源 · ").arg(count) + Format::bytes(bytes),
                                       TextRole::small, QStringLiteral("vault_header_line")));
  topRow->addWidget(titles, 1);
  column->addWidget(top);
  column->addWidget(new Divider);
  auto *bottom = new QWidget;
  auto *bottomRow = resview::row(bottom, 8);
  bottomRow->addWidget(new AppIcon(AppIconRef::line("shield-check"), 16));
  // Below one minute means no automatic lock: 0 gives the "不自动锁定" line, while 5 gives "5 分钟后自动锁定".
  const QString lockLine = minutes < 1 ? QStringLiteral("资源清单随账号恢复 · 不自动锁定")
                                       : QStringLiteral("资源清单随账号恢复 · %1 分钟后自动锁定").arg(minutes);
  bottomRow->addWidget(resview::text(lockLine, TextRole::small, QStringLiteral("vault_header_lock")), 1);
  column->addWidget(bottom);
  auto *card = new AppCard(inner);
  card->setObjectName(QStringLiteral("vault_unlocked_header"));
  return card;
}

// One titled card with a row per resource. An empty list would still draw the title and an empty
// card, so the caller leaves such sections out.
QWidget *vaultSection(const QString &title, const std::vector<Resource> &resources,
                      const std::function<void(const Resource &)> &onOpen) {
  auto *section = new QWidget;
  auto *column = resview::column(section, 8);
  column->addWidget(new SectionHeader(title, QStringLiteral("%1 个").arg(resources.size())));
  auto *rows = new QWidget;
  auto *rowColumn = resview::column(rows, 0);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // A copy, which the click handler below captures in turn: the row outlives the vector it was
    // built from.
    const Resource resource = resources[i];
    // Dividers go between rows only, so three resources get two.
    if (i > 0) rowColumn->addWidget(new Divider);
    auto *subtitle = resview::oneLine(
        QStringLiteral("%1 个文件 · ").arg(resource.fileCount) + Format::bytes(resource.totalSize), TextRole::small);
    auto *row = new ActionRow(ActionRow::Options{new FileTypeTile(std::nullopt, true, 42),
                                                 resview::oneLine(resource.name, TextRole::bold),
                                                 subtitle,
                                                 new AppIcon(AppIconRef::line("chevron-right"), 18),
                                                 [onOpen, resource] { onOpen(resource); },
                                                 {},
                                                 68,
                                                 QMargins(16, 10, 16, 10)});
    row->setObjectName(QStringLiteral("vault-resource-") + resource.id);
    rowColumn->addWidget(row);
  }
  column->addWidget(new AppCard(rows, resview::cardPadding(QMargins(0, 4, 0, 4))));
  return section;
}

}  // namespace

// Splits the resources by file count, keeping their order: two or more files make a folder, while
// one or none goes under files. A resource with 3 files thus lands in the first section and one
// with 1 file in the second.
QWidget *makeVaultListBody(const std::vector<Resource> &resources, int autoLockMinutes,
                           std::function<void(const Resource &)> onOpen) {
  auto *content = new QWidget;
  auto *column = resview::column(content, 16, QMargins(16, 12, 16, 24));
  qint64 bytes = 0;
  std::vector<Resource> folders, files;
  for (const Resource &r : resources) {
    bytes += r.totalSize;
    (r.fileCount >= 2 ? folders : files).push_back(r);
  }
  column->addWidget(vaultHeader(int(resources.size()), bytes, autoLockMinutes));
  // The header stays above the empty card and shows 0 resources; both section checks below then
  // fail, so nothing else is added.
  if (resources.empty()) {
    EmptyState::Options empty;
    empty.icon = AppIconRef::line("vault");
    empty.title = QStringLiteral("保险箱是空的");
    empty.message = QStringLiteral("在云盘里长按资源，选择“移入保险箱”。移入后它不会再出现在普通云盘列表里。");
    auto *card = new AppCard(new EmptyState(empty));
    card->setObjectName(QStringLiteral("vault_empty_state"));
    column->addWidget(card);
  }
  if (!folders.empty()) column->addWidget(vaultSection(QStringLiteral("保险箱文件夹"), folders, onOpen));
  if (!files.empty()) column->addWidget(vaultSection(QStringLiteral("保险箱文件"), files, onOpen));
  // Takes up the spare height, so a short list stays at the top instead of being spread out.
  column->addStretch(1);
  return makePlainScrollArea(content);
}

// The layout and the bar must exist before show() runs, because show() appends the body below
// them.
VaultPage::VaultPage(ServiceContainer &container, QWidget *parent) : QWidget(parent), container_(&container) {
  setObjectName(QStringLiteral("vault_page"));
  layout_ = resview::column(this, 0);
  auto *bar = new AppBar(QStringLiteral("保险箱"));
  bar->setLeading(makeBackButton(this));
  QPointer<ServiceContainer> scope(&container);
  auto *key = new AppBarIconButton(AppIconRef::line("key-round"), QStringLiteral("修改密码"), [scope] {
    if (scope) scope->read(appRouterProvider)->pushPage(QStringLiteral("/vault/password"));
  });
  key->setObjectName(QStringLiteral("vault_change_password"));
  bar->addAction(new AppBarActionSlot(key));
  layout_->addWidget(bar);
  subscription_ =
      container.listen(vaultResourcesProvider, [this](const AsyncValue<std::vector<Resource>> &v) { show(v); });
  // Draws the value held right now, so the page has a body without waiting for the next change.
  show(container.read(vaultResourcesProvider));
}

// Replaces the whole body, so nothing in the old one, such as its scroll position, carries over.
void VaultPage::show(const AsyncValue<std::vector<Resource>> &value) {
  if (body_) {
    // Hidden at once so that old and new body never share the layout visibly, but deleted only
    // from the event loop: this call may come from a click inside the old body, whose handler is
    // still on the stack.
    body_->hide();
    body_->deleteLater();
  }
  QPointer<ServiceContainer> scope = container_;
  // Loading is tested first, so a value that is loading and also carries an error shows the
  // loading view.
  if (value.isLoading()) {
    body_ = new LoadingView(QStringLiteral("正在读取保险箱…"));
  } else if (value.hasError()) {
    body_ = new RetryErrorView(ViewError{userMessageFor(value.error()), std::nullopt, false}, [scope] {
      // Dropping the provider's value is the whole retry; the listener set up in the constructor
      // brings the outcome back to show().
      if (scope) scope->invalidate(vaultResourcesProvider);
    });
  } else {
    // Read anew for every list, so a changed setting shows with the next value. Without a
    // container the 0 makes the header say that there is no automatic lock.
    const int minutes = scope ? int(scope->read(vaultSessionProvider)->autoLockDuration().count()) : 0;
    body_ = makeVaultListBody(value.value(), minutes, [scope](const Resource &resource) {
      // The id is percent-encoded by the route helper: "guest:7" opens
      // "/vault/resource/guest%3A7".
      if (scope) scope->read(appRouterProvider)->pushPage(vaultResourcePageRoute(resource.id));
    });
  }
  layout_->addWidget(body_, 1);
}

// Lists the files grouped by media type, each group under a header with its icon, name and count.
// What a row offers follows from folderrules: open, download or nothing.
QWidget *makeVaultFolderBody(const ResourceFolder &folder, std::function<void(const ResourceFile &)> onDownload,
                             std::function<void(const ResourceFile &)> onOpen) {
  auto *content = new QWidget;
  auto *column = resview::column(content, 0, QMargins(16, 8, 16, 24));
  bool first = true;
  for (const folderrules::FileGroup &group : folderrules::groupFilesByMediaType(folder.detail.files)) {
    column->addSpacing(first ? 4 : 16);
    auto *header = new QWidget;
    auto *headerRow = resview::row(header, 8);
    // The two media type enums are matched by number, here and in the rows below, so their values
    // must stay in step; a reordered one would give files the wrong icon.
    const auto look = FileTypeTile::lookFor(FileTypeTile::MediaType(int(group.mediaType)), false);
    headerRow->addWidget(new IconToneTile(*look.icon, look.tone, 24));
    headerRow->addWidget(resview::text(mediaKindLabel(group.mediaType), TextRole::bold));
    headerRow->addWidget(resview::text(QString::number(group.files.size()), TextRole::small), 1);
    column->addWidget(header);
    first = false;
    for (const ResourceFile &file : group.files) {
      const auto availability = folderrules::fileAvailability(folder, file);
      const bool localCopy = folderrules::hasLocalCopy(folder, file);
      auto *trailing = new QWidget;
      auto *trailingRow = resview::row(trailing, 6);
      // No label means no pill. A local copy takes the settled tone whatever the download status
      // says; only without one does the status choose the tone.
      if (const auto label = folderrules::fileStatusLabel(localCopy, file.downloadStatus)) {
        const StatusTone::Value tone =
            localCopy ? StatusTone::settled : folderrules::fileStatusTone(file.downloadStatus);
        trailingRow->addWidget(new VaultFileStatusPill(*label, tone), 0, Qt::AlignVCenter);
      }
      // Stays empty when the file can be neither opened nor downloaded; the row then has no button
      // and gets an empty callback. Otherwise the button and the row share the same action.
      std::function<void()> act;
      if (availability == folderrules::FileAvailability::openLocal) {
        // The file is captured by value, because the groups being looped over are gone by the time
        // of the click.
        act = [onOpen, file] { onOpen(file); };
        auto *open = new AppBarIconButton(AppIconRef::line("external-link"), QStringLiteral("打开"), act);
        trailingRow->addWidget(open);
      } else if (availability == folderrules::FileAvailability::download) {
        act = [onDownload, file] { onDownload(file); };
        QPushButton *download = makeThemedButton(QStringLiteral("下载"), ButtonVariant::tonal);
        QObject::connect(download, &QPushButton::clicked, download, act);
        trailingRow->addWidget(download);
      }
      auto *row = new ActionRow(ActionRow::Options{
          new FileTypeTile(FileTypeTile::MediaType(int(file.mediaType)), false, 40),
          resview::oneLine(file.name, TextRole::bold),
          resview::oneLine(Format::bytes(file.size) + QStringLiteral(" · ") + mediaKindLabel(file.mediaType),
                           TextRole::small),
          trailing,
          act,
          {},
          64,
          QMargins(4, 8, 4, 8)});
      row->setObjectName(QStringLiteral("vault_file_row_") + file.id);
      column->addWidget(row);
      column->addWidget(new Divider);
    }
  }
  column->addStretch(1);
  return makePlainScrollArea(content);
}

// resourceId has been moved from once the members are set, so the body must use resourceId_. The
// bar, menu and loader are all in place before rebuild() is called, which touches each of them.
VaultResourcePage::VaultResourcePage(ServiceContainer &container, QString resourceId, QWidget *parent)
    : QWidget(parent), container_(&container), resourceId_(std::move(resourceId)) {
  setObjectName(QStringLiteral("vault_resource_page"));
  layout_ = resview::column(this, 0);
  bar_ = new AppBar(QStringLiteral("保险箱资源"));
  bar_->setLeading(makeBackButton(this));
  layout_->addWidget(bar_);
  QPointer<VaultResourcePage> self(this);
  auto *menu = new AppBarMenuButton(
      [] {
        return std::vector<AppBarMenuButton::Entry>{{QStringLiteral("移出保险箱"), QStringLiteral("moveOut")}};
      },
      [self](const QVariant &) {
        // The menu has a single entry, so the chosen value is not looked at. busy_ keeps a second
        // move from starting while one is running.
        if (self && !self->busy_) spawnGuarded(self->moveOut(), QStringLiteral("vault move out"));
      });
  menu->setObjectName(QStringLiteral("vault_resource_menu"));
  menu->setToolTip(QStringLiteral("更多操作"));
  menu_ = menu;
  bar_->addAction(new AppBarActionSlot(menu));
  loader_ = new ResourceFolderLoader(container, resourceId_, this);
  connect(loader_, &ResourceFolderLoader::changed, this, &VaultResourcePage::rebuild);
  rebuild();
}

// Redraws title, menu and body from the loader's present state; safe to call repeatedly, as it
// keeps nothing from the last round but the bar.
void VaultResourcePage::rebuild() {
  // A loader change in the middle of a move must not switch the menu back on.
  menu_->setEnabled(!busy_);
  const auto folder = loader_->folder();
  bar_->setTitle(folder ? folder->detail.resource.name : QStringLiteral("保险箱资源"));
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  QPointer<VaultResourcePage> self(this);
  QPointer<ServiceContainer> scope = container_;
  // The error view needs all three: no folder, an error and no load under way. During a retry the
  // loading view is shown instead, and a folder the loader still holds wins over any error, so its
  // files stay visible.
  if (!folder && loader_->error() && !loader_->loading()) {
    body_ = new RetryErrorView(ViewError{userMessageFor(loader_->error()), std::nullopt, false}, [self] {
      if (self) self->loader_->reload();
    });
  } else if (!folder) {
    body_ = new LoadingView(QStringLiteral("正在读取保险箱文件…"));
  } else {
    const QString resourceId = resourceId_;
    body_ = makeVaultFolderBody(
        *folder,
        [self, scope, resourceId](const ResourceFile &file) {
          if (!scope) return;
          FolderPageActions actions = folderPageActions(*scope, self.data(), [self] {
            if (self) self->loader_->reload();
          });
          const QString fileId = file.id;
          // The lambda captures nothing and takes everything as by-value parameters, which are
          // copied into the coroutine's frame. Captures would live in the temporary lambda object,
          // which is destroyed at the end of this statement while the coroutine may still be
          // waiting.
          spawnGuarded(
              [](FolderPageActions a, QPointer<VaultResourcePage> page, QString id,
                 QString resource) -> QCoro::Task<void> {
                const QStringList ids{id};
                auto job = a.createDownloadTasks(ids, resource);
                const Result<std::vector<Task>> created = co_await std::move(job);
                // The page may have been closed during the request; tracking, reload, login and
                // messages are then all skipped.
                if (!page) co_return;
                if (created.isSuccess()) {
                  a.track(QStringLiteral("task_create"), EventPropertyMap{{"resource_id", resource},
                                                                          {"task_count", int(created.value().size())},
                                                                          {"source", "vault"}});
                  // Reloads so that the rows can show the new state of the file.
                  a.reloadFolder();
                } else if (created.error()->code() == AppErrorCode::authenticationRequired) {
                  // A guest is sent to the login page instead of getting an error message. The
                  // download is not repeated afterwards, so the user has to press the button
                  // again.
                  co_await a.pushLogin();
                } else {
                  a.toast(userMessageFor(created.error()), AppNoticeKind::error);
                }
              }(actions, self, fileId, resourceId),
              QStringLiteral("vault download"));
        },
        [self, scope](const ResourceFile &file) {
          if (!self || !scope) return;
          // Asks the loader for its folder at the time of the click, as the local copy may have
          // come or gone since the row was built.
          const auto folderNow = self->loader_->folder();
          const LocalFile *local = folderNow ? &*folderNow->localFiles.constFind(file.id) : nullptr;
          if (!folderNow || !folderrules::hasLocalFile(*folderNow, file)) {
            showAppToast(QStringLiteral("这个文件还没有下载到本机"), self);
            return;
          }
          const QString uri = local->localUri;
          const QString path = uri.startsWith(QStringLiteral("file://")) ? QUrl(uri).toLocalFile() : uri;
          const Result<void> opened = scope->read(localFileOpenerProvider)->openFile(path);
          if (opened.isFailure()) {
            showAppToast(userMessageFor(opened.error()), self, kDefaultToastDuration, std::nullopt,
                         AppNoticeKind::error);
          }
        });
  }
  layout_->addWidget(body_, 1);
}

// Asks first, then moves the resource out and closes the page. After each wait self is tested
// before a member is used, because the page can be destroyed in the meantime.
QCoro::Task<void> VaultResourcePage::moveOut() {
  QPointer<VaultResourcePage> self(this);
  const VaultMoveTexts texts = VaultMoveTexts::out();
  auto asking = askConfirm(this, ConfirmTexts{texts.title, texts.text, texts.confirm, false});
  const bool confirmed = co_await std::move(asking);
  // Declining, a closed page or a lost container all end here, before anything has changed.
  if (!confirmed || !self || !container_) co_return;
  busy_ = true;
  menu_->setEnabled(false);
  QPointer<ServiceContainer> scope = container_;
  // Messages are attached to the window and not to the page, since the page is popped right after
  // the success message.
  QPointer<QWidget> messenger(window());
  // Router and service are held as shared pointers across the wait, so both stay alive even if the
  // container goes away; the container itself is tested again before its use below.
  std::shared_ptr<AppRouter> router = scope->read(appRouterProvider);
  const std::shared_ptr<VaultService> vault = scope->read(vaultServiceProvider);
  const QString id = resourceId_;
  const Result<VaultMoveResult> moved = co_await vault->moveOut(id);
  if (!self) co_return;
  // Reset before the result is looked at, so after a failure the page stays open and the move can
  // be tried again.
  busy_ = false;
  menu_->setEnabled(true);
  if (moved.isFailure()) {
    showAppToast(userMessageFor(moved.error()), messenger, kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
    co_return;
  }
  // A resource that was already out counts as done: it gets a neutral notice instead of a success
  // one, and the steps below still run.
  showAppToast(vaultMoveToast(false, moved.value()), messenger, kDefaultToastDuration, std::nullopt,
               moved.value().alreadyOutOfVault ? AppNoticeKind::info : AppNoticeKind::success);
  if (scope) {
    // The resource changes from one list to the other, so both lists and the loaded folders are
    // out of date. This happens before the pop, so the page underneath does not go on relying on
    // the old values.
    scope->invalidate(vaultResourcesProvider);
    scope->invalidate(cloudResourcesProvider);
    invalidateResourceFolders(*scope);
  }
  // Last on purpose: popping may destroy this page, so no member may be touched after it.
  router->pop();
}

}  // namespace ovra
