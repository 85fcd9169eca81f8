// The shell's routed pages as the app shows them: a container over a temporary database, the routed app
// at a location, and the features' values given through the hook table.

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/home/home_shell.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/pages/settings/settings_page.h"
#include "app/shell/ui/theme.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace shell_sheets {

using HookSetup = std::function<void(FeatureHooks &)>;

// Each page gets a container of its own: the router's view belongs to the page that shows it.
std::shared_ptr<ServiceContainer> freshContainer() {
  // Constructed before kept on the first call, so it is destroyed after it: the containers let go
  // of their databases before the folder is removed.
  static QTemporaryDir root;
  static int count = 0;
  const QString folder = root.path() + QStringLiteral("/app%1").arg(++count);
  auto storage = std::make_shared<StorageService>([folder] { return folder; });
  // Storage has to be initialized before its database directory is asked for on the next line.
  storage->initialize();
  auto database = QCoro::waitFor(db::AppDatabase::open(storage->databaseDirectory().absolutePath()));
  AppConfig config;
  config.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
  config.clientVersion = QStringLiteral("1.4.2+37");
  // The store stays empty. What the pages show about the user comes from the hook table, not from
  // a saved session.
  std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
  auto container =
      createServiceContainer({appEnvironmentProvider.overrideWith(config), storageServiceProvider.overrideWith(storage),
                              appDatabaseProvider.overrideWith(database), secureStoreProvider.overrideWith(secrets)});
  static std::vector<std::shared_ptr<ServiceContainer>> kept;  // they live as long as the gallery
  std::shared_ptr<ServiceContainer> shared(std::move(container));
  kept.push_back(shared);
  return shared;
}

// Makes a hook that reports one fixed value, once and inside the watch call, and returns an empty
// handle since no later change follows. T is taken from the argument: constant(2) gives a
// WatchHook<int>, while the qint64 cast in signedIn gives a WatchHook<qint64>.
template <class T>
WatchHook<T> constant(T value) {
  return [value](ServiceContainer &, std::function<void(const T &)> callback) {
    callback(value);
    return WatchHandle();
  };
}

void signedIn(FeatureHooks &hooks) {
  hooks.watchCurrentUser =
      constant(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("小林同学"), ""}});
  hooks.watchFeedbackUnreadCount = constant(2);
  hooks.watchActiveTaskCount = constant(qint64(2));
}

// The routed app at a location, in the given theme; after: what happens once it is shown.
QWidget *routedAt(const QString &location, Brightness brightness, HookSetup setup = {},
                  std::function<void(QWidget *)> after = {}) {
  // The table is global and still holds the previous page's hooks, so it is cleared first. Setup
  // then fills it before the container and the app are created, so their first watch already finds
  // the values. With no setup the user hook stays unset, as on the "mine_signed_out" page.
  featureHooks() = FeatureHooks();
  if (setup) setup(featureHooks());
  auto *frame = new QWidget;
  setThemeBrightness(frame, brightness);
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, themeOf(frame).pageBackground);
  frame->setPalette(palette);
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  auto container = freshContainer();
  auto *app = new RoutedApp(container, SystemClock::instance(), frame);
  column->addWidget(app);
  container->read(appRouterProvider)->go(location);
  // A zero timer fires only when the event loop runs again, after this function has returned,
  // because the steps in after look for widgets that the navigation creates. With the frame as
  // context, the call is dropped if the frame is destroyed first.
  if (after) QTimer::singleShot(0, frame, [frame, after] { after(frame); });
  return frame;
}

// Searches the whole tree below the frame and does nothing when no HomeShell is there, so it has
// an effect only at a location that shows one. openGuide and showNotice depend on SettingsPage in
// the same way.
void openDrawer(QWidget *frame) {
  if (auto *shell = frame->findChild<HomeShell *>()) shell->openDrawer();
}

void openGuide(QWidget *frame) {
  if (auto *page = frame->findChild<SettingsPage *>()) page->openGuide();
}

void showNotice(QWidget *frame) {
  // The notice stays for 60 seconds, long enough to be seen on a still page. Its action button
  // does nothing.
  if (auto *page = frame->findChild<SettingsPage *>())
    showAppToast(QStringLiteral("已收到你的反馈"), page, std::chrono::milliseconds(60000), QStringLiteral("查看"),
                 AppNoticeKind::success, [] {});
}

// Adds to signedIn and does not replace it, so the banners appear for a user who is signed in.
void banners(FeatureHooks &hooks) {
  signedIn(hooks);
  hooks.watchSessionStatus = constant(std::optional<SessionRefreshStatus>(SessionRefreshStatus::expired));
  hooks.watchDeviceState = constant(DeviceStateView{true, false});
}

void mobile(FeatureHooks &hooks) {
  hooks.deviceStateSupported = [](ServiceContainer &) { return true; };
  hooks.isIgnoringBatteryOptimizations = [](ServiceContainer &) -> QCoro::Task<std::optional<bool>> { co_return true; };
}

// One page of the gallery. An empty setup or after is allowed and skipped by routedAt; setup runs
// before the app is built, after once the event loop runs.
struct Sheet {
  const char *name;
  const char *location;
  HookSetup setup;
  std::function<void(QWidget *)> after;
};

// A local static is built at first use, so it is ready when registerAll runs during static
// initialization. The list never changes, so pointers to its elements stay valid.
const std::vector<Sheet> &sheets() {
  static const std::vector<Sheet> list = {
      {"home_shell", "/home", signedIn, {}},
      {"home_shell_drawer", "/home", signedIn, openDrawer},
      {"mine", "/mine", signedIn, {}},
      {"mine_signed_out", "/mine", {}, {}},
      {"settings", "/settings", {}, {}},
      {"settings_mobile", "/settings", mobile, {}},
      {"feature_guide", "/settings", {}, openGuide},
      {"legal_privacy", "/legal/privacy", {}, {}},
      {"legal_terms", "/legal/terms", {}, {}},
      {"legal_permissions", "/legal/permissions", {}, {}},
      {"banners", "/transfer", banners, {}},
      {"notice_card", "/settings", {}, showNotice},
  };
  return list;
}

// Registers each sheet in both themes, 12 sheets giving 24 pages. "mine", for example, becomes
// "mine" and "mine_dark".
bool registerAll() {
  for (const Sheet &sheet : sheets()) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      const std::string name = std::string(sheet.name) + (brightness == Brightness::dark ? "_dark" : "");
      // Static, so the registrars stay alive after this function returns. They are held by
      // pointer, so a registrar does not move when the vector grows.
      static std::vector<std::unique_ptr<PageRegistrar>> registrars;
      // The lambda runs long after the loop has ended, so it captures a pointer into the static
      // list and not a reference to the loop variable.
      const Sheet *at = &sheet;
      registrars.push_back(std::make_unique<PageRegistrar>(name.c_str(), [at, brightness] {
        return routedAt(QString::fromLatin1(at->location), brightness, at->setup, at->after);
      }));
    }
  }
  return true;
}

// Exists for its initializer, which registers the pages as the program starts.
const bool registered = registerAll();

}  // namespace shell_sheets

}  // namespace ovra::gallery
