// The resource and vault screens in their states: the cloud page (account loading, list loading, empty,
// list, signed out), the vault resource's route (locked behind the gate, unlocked), the
// add page (idle, failed with advice, waiting longer), the folder page in selection mode, the parse-result
// and clipboard sheets, the link panel, the unlock page in its four modes, the vault list and the
// password page. Pages that read data get a container over a temporary database with seeded rows.

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include "app/core/config/config_service.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"
#include "app/data/core_providers.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_file.h"
#include "app/resources/domain/vault/vault_providers.h"
#include "app/resources/domain/vault/vault_session.h"
#include "app/resources/resources_module.h"
#include "app/resources/ui/add_resource_page.h"
#include "app/resources/ui/clipboard/clipboard_link_sheet.h"
#include "app/resources/ui/clipboard/link_input_panel.h"
#include "app/resources/ui/clipboard/resource_files_sheet.h"
#include "app/resources/ui/cloud_page.h"
#include "app/resources/ui/resource_folder_page.h"
#include "app/resources/ui/vault_page.h"
#include "app/resources/ui/vault_password_page.h"
#include "app/resources/ui/vault_unlock_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/kit.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace resources_screens {

// Builds the gallery pages for the resource and vault screens. A builder whose page reads data
// first resets the global hook table through presence, then makes a container with its own seeded
// database, creates the widget on it and frames it here. Where the picture depends on data that
// arrives later, the builder pumps the event loop with settle until the page shows it. The other
// builders hand sample values straight to the widgets and need no container. The registrations at
// the end bind a page name to a builder with fixed arguments.
QWidget *onPage(QWidget *content, bool dark) {
  QWidget *page = pageHolder(dark);
  content->setParent(page);
  page->layout()->addWidget(content);
  return page;
}

// A sheet at the bottom of a dimmed page.
QWidget *asSheet(QWidget *sheet, bool dark) {
  auto *page = new QWidget;
  if (dark) setThemeBrightness(page, Brightness::dark);
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, QColor(60, 62, 70));
  page->setPalette(pal);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  // The stretch takes the spare height above, so the sheet keeps its own height and rests on the
  // bottom edge.
  column->addStretch(1);
  sheet->setParent(page);
  column->addWidget(sheet);
  return page;
}

// Pumps events on this thread until pred holds or limitMs have passed, because results of
// asynchronous reads arrive through the event loop. The test comes before the first pump, so a
// condition that already holds costs only the extra passes below. A timeout is not reported: the
// caller goes on with the page as it is.
template <class Pred>
void settle(Pred pred, int limitMs = 4000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred() && timer.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // The change that satisfied pred may have queued further layout and paint events; these passes
  // let them run before the page is handed out.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Makes a resource for user "u1" whose times are fixed, not taken from the clock, so the pages
// look the same on each run. The updated argument is an offset in seconds from the creation time.
Resource resourceOf(const QString &id, const QString &name, int files, qint64 size, bool vaulted, int updated) {
  Resource r;
  r.id = id;
  r.userId = QStringLiteral("u1");
  // A made-up hash of 40 hex digits. For "r1" with updated 60 it is 2 * 7919 + 60 = 15898, hex
  // 3e1a, padded with zeros. Ids of equal length differ only through updated, so two samples with
  // the same offset would share a hash.
  r.infoHash = QStringLiteral("%1").arg(id.size() * 7919 + updated, 40, 16, QLatin1Char('0'));
  r.magnet = QStringLiteral("magnet:?xt=urn:btih:") + r.infoHash;
  r.name = name;
  r.totalSize = size;
  r.fileCount = files;
  r.vaultFlag = vaulted;
  r.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  r.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000 + updated, Qt::UTC);
  return r;
}

// A resource with its files. A status belongs to the path at the same index, and the list may be
// shorter than paths: files past its end keep the status that forTorrentFile gives them.
struct Seed {
  Resource resource;
  QStringList paths;
  std::vector<FileDownloadStatus> statuses;
};

// The order and indexes matter to other builders: sampleFolder takes element 0, the folder pages
// open "r1", and folderSelecting picks files of "r1" by index. Each file count must agree with the
// number of paths listed. Only "r1" has nested folders and explicit statuses, so it is the one
// that shows mixed download states.
std::vector<Seed> sampleResources(bool vaulted) {
  return {
      {resourceOf("r1", QStringLiteral("山海纪录片 第一季 1080p"), 6, 9'800'000'000, vaulted, 60),
       {"S1/E01 山与海.mkv", "S1/E02 森林.mkv", "S1/E03 冰川.mkv", "S1/字幕/E01.srt", "S1/封面.jpg", "S1/说明.txt"},
       {FileDownloadStatus::completed, FileDownloadStatus::downloading, FileDownloadStatus::notDownloaded,
        FileDownloadStatus::notDownloaded, FileDownloadStatus::paused, FileDownloadStatus::failed}},
      {resourceOf("r2", QStringLiteral("城市夜景延时摄影.mp4"), 1, 1'250'000'000, vaulted, 50),
       {"城市夜景延时摄影.mp4"},
       {}},
      {resourceOf("r3", QStringLiteral("古典钢琴精选集"), 12, 860'000'000, vaulted, 40),
       {"01.flac", "02.flac", "03.flac", "04.flac", "05.flac", "06.flac", "07.flac", "08.flac", "09.flac", "10.flac",
        "11.flac", "cover.png"},
       {}},
      {resourceOf("r4", QStringLiteral("开源软件镜像.zip"), 1, 3'400'000'000, vaulted, 30), {"开源软件镜像.zip"}, {}},
  };
}

// Makes a container whose storage, database, secure store and environment replace the app's own.
// All seeding is finished before the container exists, so a page built on it finds the rows and
// the signed-in user at its first read.
std::shared_ptr<ServiceContainer> containerWith(bool signedIn, const std::vector<Seed> &seeds, bool passwordSet = false,
                                                nlohmann::json config = nlohmann::json::object()) {
  // Static, so the folder outlives the call while databases in it are open. It is constructed
  // before kept, and statics are destroyed in reverse order, so the containers are released before
  // the folder is deleted.
  static QTemporaryDir root;
  static int count = 0;
  // A new subfolder for each call keeps one page's rows out of another page's database.
  const QString folder = root.path() + QStringLiteral("/res%1").arg(++count);
  auto storage = std::make_shared<StorageService>([folder] { return folder; });
  storage->initialize();
  // waitFor runs a nested event loop until the coroutine ends, which lets this plain function use
  // the asynchronous database calls one after another.
  auto database = QCoro::waitFor(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
  for (const Seed &seed : seeds) {
    QCoro::waitFor(database->resourcesDao().insertResource(seed.resource.toCompanion()));
    std::vector<db::ResourceFilesCompanion> files;
    for (int i = 0; i < seed.paths.size(); ++i) {
      // The total is shared out evenly by integer division: 9,800,000,000 over the 6 files of "r1"
      // gives 1,633,333,333 each. The remainder is dropped, so the sizes can add up to slightly
      // less than the total.
      ResourceFile file = ResourceFile::forTorrentFile(
          seed.resource.id, i, seed.paths[i], seed.resource.totalSize / std::max<qsizetype>(1, seed.paths.size()),
          std::nullopt);
      if (std::size_t(i) < seed.statuses.size()) file.downloadStatus = seed.statuses[std::size_t(i)];
      files.push_back(file.toCompanion(seed.resource.createdAt));
    }
    QCoro::waitFor(database->resourcesDao().insertResourceFiles(files));
  }
  AppConfig appConfig;
  // The base URL names the local machine, so a page that calls the API does not reach a real
  // server.
  appConfig.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
  appConfig.clientVersion = QStringLiteral("1.4.2+37");
  auto secrets = std::make_shared<MemorySecureStore>();
  // The stored id is the same "u1" that resourceOf sets as owner and presence reports through the
  // hook; the three have to agree.
  if (signedIn)
    QCoro::waitFor(secrets->write(QString::fromLatin1(SessionStore::kCurrentUserIdKey), QStringLiteral("u1")));
  // Salt and hash are written as a pair or not at all. The unlock page's three setup modes rely on
  // both being absent.
  if (passwordSet) {
    QCoro::waitFor(secrets->write(QStringLiteral("vault_password_salt"), QStringLiteral("AAECAwQFBgcICQoLDA0ODw==")));
    QCoro::waitFor(secrets->write(QStringLiteral("vault_password_hash"),
                                  QStringLiteral("jolpzq3YokNtH5OvKaaTwkTrbGWTkJMPxIMvhsqrMw4=")));
  }
  // Converted to the base type first, so the override receives a shared_ptr<SecureStore> and not
  // one of the concrete class.
  std::shared_ptr<SecureStore> store = secrets;
  auto container = createServiceContainer(
      {appEnvironmentProvider.overrideWith(appConfig), storageServiceProvider.overrideWith(storage),
       appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(store)});
  std::shared_ptr<ServiceContainer> shared(std::move(container));
  // The config service lives in the container, so values can be applied only once it is created,
  // and must be applied before a page reads them. An empty object leaves the service as it starts.
  if (!config.empty()) shared->read(configServiceProvider)->apply(RemoteConfig::fromResponse({{"values", config}}));
  // Pages take the container by reference and do not own it. Holding each one here until the
  // program ends keeps those references valid after the builder has returned.
  static std::vector<std::shared_ptr<ServiceContainer>> kept;
  kept.push_back(shared);
  return shared;
}

// Starts from an empty table so that hooks set for an earlier page do not carry over. The user
// hook is assigned after the two install calls, so they cannot replace it. The table is global, so
// this has to run before the page is created.
void presence(UserPresence who) {
  featureHooks() = FeatureHooks();
  installResourceHooks(featureHooks());
  installVaultHooks(featureHooks());
  // The callback runs once, inside the watch call itself. For an unknown user neither branch calls
  // it, so the watcher never gets a value and the page stays at account loading. The handle is
  // empty because there is nothing to stop.
  featureHooks().watchCurrentUser = [who](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
    if (who == UserPresence::signedIn) callback(CurrentUserState{who, ShellUser{"u1", QStringLiteral("小林同学"), ""}});
    if (who == UserPresence::signedOut) callback(CurrentUserState{who, std::nullopt});
    return WatchHandle();
  };
}

QWidget *cloud(UserPresence who, bool withRows, bool dark) {
  presence(who);
  auto container =
      containerWith(who == UserPresence::signedIn, withRows ? sampleResources(false) : std::vector<Seed>{});
  auto *page = new CloudPage(*container);
  QWidget *framed = onPage(page, dark);
  // Only a signed-in user has a list to wait for. The other two states are complete as soon as the
  // page is built.
  if (who == UserPresence::signedIn) {
    // Either outcome ends the wait: rows in the model, or the widget named "cloud_empty_state". If
    // that object name changed, the empty page would still appear, but only after the full limit.
    settle([page] {
      return page->model().rowCount() > 0 || page->findChild<QWidget *>(QStringLiteral("cloud_empty_state"));
    });
  }
  return framed;
}

// Signed in, with the list still being read: the database is busy with other work for a moment.
QWidget *cloudListLoading(bool dark) {
  presence(UserPresence::signedIn);
  auto container = containerWith(true, sampleResources(false));
  const auto database = container->read(appDatabaseProvider);
  // Submitted before the page is created, so that the page's reads come after this job. The job
  // sleeps 1500 ms and the builder returns without settle, so the loading state can be seen only
  // for about that long.
  database->worker().submit<int>([](db::Connection &) {
    QThread::msleep(1500);
    return 0;
  });
  return onPage(new CloudPage(*container), dark);
}

// "/vault/resource/r1" as the router builds it: the gate, and behind it the resource's page.
QWidget *vaultResourceRoute(bool unlocked, bool dark) {
  presence(UserPresence::signedIn);
  auto container = containerWith(true, sampleResources(true), true);
  // Unlocked before the gate is constructed, so the gate finds an open session from the start. The
  // password is set in both cases, so the locked route asks for it and does not offer setup.
  if (unlocked) container->read(vaultSessionProvider)->unlock();
  // The gate may call the lambda later. A QPointer turns null when the container is destroyed, and
  // the lambda then returns no page instead of using a dead object.
  QPointer<ServiceContainer> scope(container.get());
  auto *gate = new VaultGate(*container, [scope]() -> QWidget * {
    return scope ? new VaultResourcePage(*scope, QStringLiteral("r1")) : nullptr;
  });
  QWidget *framed = onPage(gate, dark);
  // The two cases settle on different signs: unlocked, the row of the first file of "r1" has to
  // exist, which needs the rows read; locked, the unlock page has to have finished loading. The
  // locked test allows for a gate that has not created its page yet.
  if (unlocked) {
    settle([gate] { return gate->findChild<QWidget *>(QStringLiteral("vault_file_row_r1_0")) != nullptr; });
  } else {
    settle([gate] {
      auto *page = gate->findChild<VaultUnlockPage *>();
      return page && !page->state().loading();
    });
  }
  return framed;
}

// The failure shared by the add page and the parse sheet. The diagnosis travels as data beside the
// message, under "parseDiagnosis", so it can be read without parsing the text.
AppErrorPtr timeoutError(const char *diagnosis) {
  return AppError::create(AppErrorCode::torrentMetadataTimeout, QStringLiteral("等待 Metadata 超时"),
                          JsonMap{{"parseDiagnosis", diagnosis}});
}

const QString kLink = QStringLiteral(
    "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=%E5%B1%B1%E6%B5%B7%E7%BA%AA%E5%BD%95%E7%89%87");

// State 0, or any value other than 1 and 2, leaves the page as its constructor made it. States 1
// and 2 push their values in directly, so no container, hooks or waiting are needed.
QWidget *addPage(int state, bool dark) {
  auto *page = new AddResourcePage(kLink, false, AddResourceActions{});
  if (state == 1) page->showStateForPreview(false, false, timeoutError("metadata_pending"), std::nullopt);
  if (state == 2) page->showStateForPreview(true, true, nullptr, ParseDiagnostics{true, 120, 3, 1});
  return onPage(page, dark);
}

QWidget *folderBrowsing() {
  presence(UserPresence::signedIn);
  auto container = containerWith(true, sampleResources(false));
  auto *page = new ResourceFolderPage(*container, QStringLiteral("r1"));
  QWidget *framed = onPage(page, false);
  // folder() is null until the resource has been read, so a non-null value marks the end of
  // loading.
  settle([page] { return page->selection().folder() != nullptr; });
  return framed;
}

QWidget *folderSelecting(bool dark) {
  presence(UserPresence::signedIn);
  auto container = containerWith(true, sampleResources(false));
  auto *page = new ResourceFolderPage(*container, QStringLiteral("r1"));
  QWidget *framed = onPage(page, dark);
  // The loop below dereferences folder(), so the read has to finish before the selection is
  // touched.
  settle([page] { return page->selection().folder() != nullptr; });
  page->selection().toggleSelectionMode();
  for (const ResourceFile &file : page->selection().folder()->detail.files) {
    // Indexes 1 and 2 are the second and third episodes, and 3 is the subtitle file in the nested
    // folder. So the outer folder is partly selected, 3 of its 6 files, while the nested one is
    // selected in full.
    if (file.fileIndex == 1 || file.fileIndex == 2 || file.fileIndex == 3) page->selection().toggleFile(file);
  }
  // The predicate never holds, so this is a plain pause of 100 ms in which the page can process
  // the selection changes.
  settle([] { return false; }, 100);
  return framed;
}

// Builds the folder of "r1" in memory, without a database. The seed's statuses are not copied and
// each file gets the same size, so callers set whatever status they want to show.
ResourceFolder sampleFolder() {
  ResourceFolder folder;
  const Seed seed = sampleResources(false)[0];
  folder.detail.resource = seed.resource;
  for (int i = 0; i < seed.paths.size(); ++i) {
    folder.detail.files.push_back(ResourceFile::forTorrentFile("r1", i, seed.paths[i], 1'600'000'000, std::nullopt));
  }
  return folder;
}

// Stretches sampleFolder to test elision and scrolling: 6 files become 46. The added files start
// at index 100 to stay clear of 0 to 5. The number is filled in before repeated(5), so all five
// copies in a name carry the same episode number.
ResourceFolder longNamedFolder() {
  ResourceFolder folder = sampleFolder();
  folder.detail.resource.name = QStringLiteral("山海纪录片 第一季 全集 1080p 高码率 内封简繁中英字幕 ").repeated(4);
  for (int i = 0; i < 40; ++i) {
    const QString name =
        QStringLiteral("第%1集 山与海的漫长旅程 高清修复版 ").arg(i + 1).repeated(5) + QStringLiteral(".mkv");
    folder.detail.files.push_back(ResourceFile::forTorrentFile("r1", 100 + i, name, 1'600'000'000, std::nullopt));
  }
  return folder;
}

// Over the window as the app opens it: the dimmed barrier and the sheet placed at the bottom.
QWidget *parseSheet(bool failed, bool dark, bool longNames = false) {
  ResourceFilesSheetActions actions;
  // Stands in for the import that the sheet starts. The body has no co_await, so it reads the
  // captured flags and finishes within the call. A failure is decided first, so longNames has no
  // effect when failed is true.
  actions.importMagnet = [failed, longNames](QString, std::chrono::milliseconds,
                                             ParseProgressCallback) -> QCoro::Task<Result<ResourceFolder>> {
    if (failed) co_return Failure(timeoutError("metadata_pending"));
    co_return Success(longNames ? longNamedFolder() : sampleFolder());
  };
  auto *page = new QWidget;
  if (dark) setThemeBrightness(page, Brightness::dark);
  page->setAutoFillBackground(true);
  new AppSheetOverlay(page, new ResourceFilesSheet(kLink, actions));
  return page;
}

QWidget *clipboardSheet(bool dark) {
  QStringList links;
  // Each link needs a hash of its own: i = 1 gives 1234567, hex 12d687, padded to 40 digits. The
  // first arg fills %1 with the hash and the second fills %2 with the number.
  for (int i = 1; i <= 3; ++i)
    links << QStringLiteral("magnet:?xt=urn:btih:%1&dn=第%2集").arg(i * 1234567, 40, 16, QLatin1Char('0')).arg(i);
  return asSheet(new ClipboardLinkSheet(links, {}), dark);
}

QWidget *linkPanel(bool dark) {
  LinkInputPanel::Hooks hooks;
  hooks.detectedLinks = [] { return QStringList{kLink}; };
  auto *panel = new LinkInputPanel(hooks);
  auto *wrap = new QWidget;
  auto *column = new QVBoxLayout(wrap);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(panel);
  // A second panel below the first, without hooks, so nothing is detected for it. Its text must be
  // set before submit, which then handles a web address where a magnet link is expected.
  auto *typed = new LinkInputPanel(LinkInputPanel::Hooks{});
  typed->input()->setText(QStringLiteral("https://a.b/c"));
  typed->submit();
  column->addWidget(typed);
  column->addStretch(1);
  return onPage(wrap, dark);
}

// The mode selects only what is seeded; the page works out by itself which form to show. It must
// be 0 to 3, since no other value assigns the container that is dereferenced below.
QWidget *unlock(int mode, bool dark) {
  presence(UserPresence::signedIn);
  std::shared_ptr<ServiceContainer> container;
  if (mode == 0) container = containerWith(true, {}, true);                               // unlock
  if (mode == 1) container = containerWith(true, {}, false, {{"vault.enabled", false}});  // count unknown
  if (mode == 2) container = containerWith(true, {}, false);                              // none yet
  if (mode == 3) container = containerWith(true, sampleResources(true), false);           // restore 4
  auto *page = new VaultUnlockPage(*container);
  QWidget *framed = onPage(page, dark);
  // Waits up to 8 seconds, twice the default, for the page to decide its form.
  settle([page] { return !page->state().loading(); }, 8000);
  return framed;
}

QWidget *vaultList(bool dark) {
  std::vector<Resource> resources;
  for (const Seed &seed : sampleResources(true)) resources.push_back(seed.resource);
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new AppBar(QStringLiteral("保险箱")));
  // Stretch 1 gives the body all the height that the bar leaves.
  column->addWidget(makeVaultListBody(resources, 5, {}), 1);
  return onPage(page, dark);
}

// Shows two kinds of completed file side by side. File 0 has an entry in localFiles, keyed by its
// file id, and file 1 has none, so the body can tell them apart only by looking there. The folder
// is built in memory, so nothing is awaited.
QWidget *vaultFolder(bool dark) {
  ResourceFolder folder = sampleFolder();
  folder.detail.files[0].downloadStatus = FileDownloadStatus::completed;
  folder.localFiles.insert(folder.detail.files[0].id,
                           LocalFile{folder.detail.files[0].id, "u1", "/tmp/e01.mkv", 1, true, {}});
  folder.detail.files[1].downloadStatus = FileDownloadStatus::completed;  // its copy is gone
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new AppBar(folder.detail.resource.name));
  column->addWidget(makeVaultFolderBody(folder, {}, {}), 1);
  return onPage(page, dark);
}

// The password is in the store before the page is created, so the page opens for a user who
// already has one.
QWidget *passwordPage(bool dark) {
  presence(UserPresence::signedIn);
  auto container = containerWith(true, {}, true);
  return onPage(new VaultPasswordSettingsPage(*container), dark);
}

}  // namespace resources_screens

namespace rs = resources_screens;

OVRA_GALLERY_PAGE("cloud_loading", [] { return rs::cloud(UserPresence::unknown, false, false); });
OVRA_GALLERY_PAGE("cloud_list_loading", [] { return rs::cloudListLoading(false); });
OVRA_GALLERY_PAGE("cloud_list_loading_dark", [] { return rs::cloudListLoading(true); });
OVRA_GALLERY_PAGE("cloud_empty", [] { return rs::cloud(UserPresence::signedIn, false, false); });
OVRA_GALLERY_PAGE("cloud_list", [] { return rs::cloud(UserPresence::signedIn, true, false); });
OVRA_GALLERY_PAGE("cloud_list_dark", [] { return rs::cloud(UserPresence::signedIn, true, true); });
OVRA_GALLERY_PAGE("cloud_signed_out", [] { return rs::cloud(UserPresence::signedOut, false, false); });
OVRA_GALLERY_PAGE("cloud_add_idle", [] { return rs::addPage(0, false); });
OVRA_GALLERY_PAGE("cloud_add_failed", [] { return rs::addPage(1, false); });
OVRA_GALLERY_PAGE("cloud_add_failed_dark", [] { return rs::addPage(1, true); });
OVRA_GALLERY_PAGE("cloud_add_waiting_longer", [] { return rs::addPage(2, false); });
OVRA_GALLERY_PAGE("cloud_parse_result_sheet", [] { return rs::parseSheet(false, false); });
OVRA_GALLERY_PAGE("cloud_parse_failed_sheet_dark", [] { return rs::parseSheet(true, true); });
OVRA_GALLERY_PAGE("cloud_parse_result_sheet_long_dark", [] { return rs::parseSheet(false, true, true); });
OVRA_GALLERY_PAGE("cloud_clipboard_sheet", [] { return rs::clipboardSheet(false); });
OVRA_GALLERY_PAGE("cloud_link_panel", [] { return rs::linkPanel(false); });
OVRA_GALLERY_PAGE("folder_files", [] { return rs::folderBrowsing(); });
OVRA_GALLERY_PAGE("folder_selecting", [] { return rs::folderSelecting(false); });
OVRA_GALLERY_PAGE("folder_selecting_dark", [] { return rs::folderSelecting(true); });
OVRA_GALLERY_PAGE("vault_unlock", [] { return rs::unlock(0, false); });
OVRA_GALLERY_PAGE("vault_setup_count_unknown", [] { return rs::unlock(1, false); });
OVRA_GALLERY_PAGE("vault_setup_first", [] { return rs::unlock(2, false); });
// Built in the dark theme, unlike the other three unlock modes.
OVRA_GALLERY_PAGE("vault_setup_restore", [] { return rs::unlock(3, true); });
OVRA_GALLERY_PAGE("vault_list", [] { return rs::vaultList(false); });
OVRA_GALLERY_PAGE("vault_list_dark", [] { return rs::vaultList(true); });
OVRA_GALLERY_PAGE("vault_resource", [] { return rs::vaultFolder(false); });
OVRA_GALLERY_PAGE("vault_resource_locked", [] { return rs::vaultResourceRoute(false, false); });
OVRA_GALLERY_PAGE("vault_resource_unlocked", [] { return rs::vaultResourceRoute(true, false); });
OVRA_GALLERY_PAGE("vault_resource_unlocked_dark", [] { return rs::vaultResourceRoute(true, true); });
OVRA_GALLERY_PAGE("vault_password", [] { return rs::passwordPage(false); });

}  // namespace ovra::gallery
