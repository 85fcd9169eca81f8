// The invites page and the QR invite sheet: the page with content (light and dark), with its overview
// failed and without a share link, over the fake service on loopback and a temporary database; the
// sheet at 280 and 320 logical pixels wide.

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/core_providers.h"
#include "app/growth/domain/invites/invite_providers.h"
#include "app/growth/ui/invites/invite_hooks.h"
#include "app/growth/ui/invites/invite_qr_sheet.h"
#include "app/growth/ui/invites/invites_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/ui/kit.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "tools/gallery/gallery_frame.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/provider_settle.h"

namespace ovra::gallery {

namespace invites_sheets {

using testing::FakeReply;
using testing::FakeService;

// What the service answers, apart from the brightness: normal data, a failing summary, or a code
// without a link.
enum class InvitesState { content, overviewFailed, noLink };

// A service of this namespace's own, so scripts set here don't reach the growth pages. It is
// started once and shared by the invite pages, which clear it before use.
FakeService &inviteService() {
  static FakeService *running = [] {
    auto *s = new FakeService(testing::FakeServiceState::withDemoAccount());
    s->start();
    s->state().issueTokens();
    return s;
  }();
  return *running;
}

QCoro::Task<std::optional<QString>> failingInviteCode() {
  throw NetworkError(AppErrorCode::networkOffline, QStringLiteral("网络不可用"));
  // Never reached, but the co_return makes this function a coroutine. Without it the error would
  // be thrown at the call itself; with it the error is kept in the task and rises where the task
  // is awaited.
  co_return std::nullopt;
}

// What a container over the fake service needs and the gallery keeps for as long as it runs.
struct InvitesBacking {
  // The members are declared in order of dependence: session uses secrets, client reads the token
  // from session, and repository uses database, client and session. Keep that order, since members
  // are destroyed from the last to the first.
  std::shared_ptr<db::AppDatabase> database;
  std::shared_ptr<MemorySecureStore> secrets = std::make_shared<MemorySecureStore>();
  std::unique_ptr<SessionStore> session;
  std::unique_ptr<ApiClient> client;
  std::unique_ptr<InviteRepository> repository;
  // Null except for overviewFailed; invitesPage() tests it to decide whether to override the
  // service.
  std::shared_ptr<InviteService> failingService;
};

InvitesBacking &backingFor(InvitesState state) {
  // Static, because the folder is removed with this object and the databases in it stay open after
  // the call.
  static QTemporaryDir root;
  static int count = 0;
  auto *backing = new InvitesBacking;  // kept: the gallery's pages live until it exits
  // Each call gets a folder of its own, inv1, inv2 and so on, so no page finds rows another page
  // has stored.
  const QString folder = root.path() + QStringLiteral("/inv%1").arg(++count);
  QDir().mkpath(folder);
  backing->database = testing::awaitTask(db::AppDatabase::open(folder));
  testing::awaitTask(backing->secrets->write(QStringLiteral("auth_token"), inviteService().state().accessToken));
  testing::awaitTask(backing->secrets->write(QStringLiteral("current_user_id"), QStringLiteral("u1")));
  // The invite service is put together by hand here, because its source of the code has to be
  // replaced by one that throws.
  if (state == InvitesState::overviewFailed) {
    backing->session = std::make_unique<SessionStore>(*backing->secrets);
    ApiClientSettings settings;
    settings.apiBaseUrl = inviteService().apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.0.0");
    // The lambdas below hold this raw pointer. It stays valid because the backing is not deleted.
    SessionStore *session = backing->session.get();
    backing->client = ApiClient::create(
        settings, [session] { return session->accessToken(); }, nullptr);
    backing->repository = std::make_unique<InviteRepository>(
        backing->database->invitesDao(), InvitesApi(*backing->client), [session] { return session->currentUserId(); });
    backing->failingService = std::make_shared<InviteService>(*backing->repository, failingInviteCode);
  }
  return *backing;
}

QWidget *invitesPage(InvitesState state, bool dark) {
  FakeService &service = inviteService();
  service.clearScripts();
  service.state().growth = nlohmann::json::object();
  if (state == InvitesState::overviewFailed)
    service.script("GET", "/invites/summary", FakeReply::json(503, {{"message", "维护中"}}), -1);
  // The code is present and just the link is empty, so the page has something to show without a
  // share address.
  if (state == InvitesState::noLink) service.state().growth["inviteCode"] = {{"code", "K9X2"}, {"shareUrl", ""}};

  InvitesBacking &backing = backingFor(state);
  AppConfig config;
  config.apiBaseUrl = service.apiBaseUrl();
  config.clientVersion = QStringLiteral("1.0.0");
  std::vector<ProviderOverride> overrides{
      appEnvironmentProvider.overrideWith(config),
      secureStoreProvider.overrideWith(std::shared_ptr<SecureStore>(backing.secrets)),
      appDatabaseProvider.overrideWith(backing.database)};
  // Both the summary and the code fail then: the summary through the scripted 503, the code
  // through failingInviteCode().
  if (backing.failingService) overrides.push_back(inviteServiceProvider.overrideWith(backing.failingService));
  QWidget *page = pageHolder(dark);
  auto *container = new ServiceContainer(ServiceContainer::Options{std::move(overrides), {}, nullptr});
  container->setParent(page);
  // The three reads end, with a value or a failure, before the page is built, so it doesn't start
  // in its loading state.
  settleProvider(*container, inviteOverviewProvider);
  settleProvider(*container, inviteRecordsProvider);
  settleProvider(*container, inviteCodeProvider);
  page->layout()->addWidget(new InvitesPage(*container));
  QCoreApplication::processEvents();
  return page;
}

QWidget *qrSheet(int width, bool dark) {
  QWidget *page = pageHolder(dark);
  auto *column = static_cast<QVBoxLayout *>(page->layout());
  auto *sheet = new InviteQrSheet(
      QStringLiteral("OVRA8K2Q"), QStringLiteral("https://orvane.test/i/OVRA8K2Q"), QStringLiteral("orvane.test"),
      [] {}, [] {});
  // The sheet's own padding is 20 on each side: the column gets the named width.
  sheet->setFixedWidth(width + 40);
  // The stretch above takes the free height and keeps the sheet at the bottom of the page.
  column->addStretch(1);
  column->addWidget(sheet, 0, Qt::AlignHCenter | Qt::AlignBottom);
  return page;
}

}  // namespace invites_sheets

OVRA_GALLERY_PAGE("invites_content",
                  [] { return invites_sheets::invitesPage(invites_sheets::InvitesState::content, false); });
OVRA_GALLERY_PAGE("invites_content_dark",
                  [] { return invites_sheets::invitesPage(invites_sheets::InvitesState::content, true); });
OVRA_GALLERY_PAGE("invites_overview_failed",
                  [] { return invites_sheets::invitesPage(invites_sheets::InvitesState::overviewFailed, false); });
OVRA_GALLERY_PAGE("invites_no_link",
                  [] { return invites_sheets::invitesPage(invites_sheets::InvitesState::noLink, false); });
// The number is the width inside the padding: 280 gives a sheet 320 wide, and 320 gives one of
// 360.
OVRA_GALLERY_PAGE("invite_qr_sheet_280", [] { return invites_sheets::qrSheet(280, false); });
OVRA_GALLERY_PAGE("invite_qr_sheet_320", [] { return invites_sheets::qrSheet(320, false); });
OVRA_GALLERY_PAGE("invite_qr_sheet_320_dark", [] { return invites_sheets::qrSheet(320, true); });

}  // namespace ovra::gallery
