/*
 * Wires the invite feature into the service container and defines the three asynchronous values
 * built on top of it. The services form a chain: the API wraps the network client, the repository
 * joins that API to the database and session, and the service adds the signed-in user's invite
 * code. Objects that hold raw pointers or references to others are given a deleter that captures
 * the owners, so dependencies outlive their users. The asynchronous builders unwrap results into a
 * value, a raised error or none.
 */
#include "app/growth/domain/invites/invite_providers.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/growth/domain/core/growth_providers.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ovra {

namespace {

// A missing clipboard object is raised as an error, while an empty clipboard or one without text
// is the ordinary answer none.
std::optional<QString> readSystemClipboardText() {
  const QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw std::runtime_error("no clipboard");
  const QString text = clipboard->text(QClipboard::Clipboard);
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The container is held weakly because the reader built from it can be called long after the
// provider ran; a destroyed container reads as null and gives no code.
QCoro::Task<std::optional<QString>> inviteCodeOfUser(QPointer<ServiceContainer> container) {
  if (!container) co_return std::nullopt;
  auto loading = loadCurrentUser(*container);
  const std::optional<User> user = co_await std::move(loading);
  if (!user || !user->inviteCode) co_return std::nullopt;
  co_return std::optional<QString>(*user->inviteCode);
}

// Each build holds its service across the waits, so a container that goes meanwhile frees nothing used.
QCoro::Task<InviteOverview> buildInviteOverview(ProviderRef ref) {
  const std::shared_ptr<InviteService> service = ref.read(inviteServiceProvider);
  const Result<InviteOverview> overview = co_await service->computeOverview();
  // Raising the failure here is what turns a failed result into the error state of the provider's
  // value.
  if (overview.isFailure()) overview.error()->raise();
  co_return InviteOverview(overview.value());
}

QCoro::Task<std::vector<Invite>> buildInviteRecords(ProviderRef ref) {
  const std::shared_ptr<InviteService> service = ref.read(inviteServiceProvider);
  // The sync must finish before the table is read, otherwise the list would show the rows from
  // before this fetch. When it fails, the rows already stored are still shown.
  auto syncing = service->syncInvites();
  const Result<std::vector<Invite>> synced = co_await std::move(syncing);
  (void)synced;  // the list shown always comes from the table
  auto reading = service->localInvites();
  const Result<std::vector<Invite>> local = co_await std::move(reading);
  if (local.isFailure()) local.error()->raise();
  co_return std::vector<Invite>(local.value());
}

QCoro::Task<std::optional<InviteCodeInfo>> buildInviteCode(ProviderRef ref) {
  const std::shared_ptr<GrowthService> growth = ref.read(growthServiceProvider);
  const Result<InviteCodeInfo> info = co_await growth->fetchInviteCode();
  // A failed fetch and an empty code both collapse to none, so the page has a single "no code"
  // case to handle.
  if (info.isFailure() || info.value().code.isEmpty()) co_return std::nullopt;
  co_return std::optional<InviteCodeInfo>(info.value());
}

}  // namespace

const ValueProvider<std::shared_ptr<AppLinkSource>> appLinkSourceProvider{
    "appLinkSourceProvider", [](ProviderRef &) { return std::make_shared<AppLinkSource>(); }};

const ValueProvider<std::shared_ptr<InviteLinkService>> inviteLinkServiceProvider{
    "inviteLinkServiceProvider", [](ProviderRef &ref) {
      auto links = ref.watch(appLinkSourceProvider);
      auto growth = ref.watch(growthServiceProvider);
      auto auth = ref.watch(authServiceProvider);
      auto session = ref.watch(sessionStoreProvider);
      auto secrets = ref.watch(secureStoreProvider);
      const Clock *clock = ref.watch(appClockProvider);
      // The parts take bare pointers, so nothing in them keeps the link source, growth service,
      // session or secrets alive; the deleter below does.
      InviteLinkService::Parts parts;
      parts.links = links.get();
      parts.growth = growth.get();
      parts.refreshSession = [auth] { return auth->refreshSession(); };
      parts.session = session.get();
      parts.secrets = secrets.get();
      parts.clipboard = readSystemClipboardText;
      parts.clock = clock;
      parts.webHost = ref.watch(appEnvironmentProvider).webHost;
      // The captured owners are released only after the deleter has run, so the service can still
      // reach them in its destructor. A new raw pointer in the parts needs its owner added to the
      // capture list.
      return std::shared_ptr<InviteLinkService>(
          new InviteLinkService(std::move(parts)),
          [links, growth, auth, session, secrets](InviteLinkService *s) { delete s; });
    }};

const ValueProvider<std::shared_ptr<InvitesApi>> invitesApiProvider{
    "invitesApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      return std::shared_ptr<InvitesApi>(new InvitesApi(*client), [client](InvitesApi *api) { delete api; });
    }};

const ValueProvider<std::shared_ptr<InviteRepository>> inviteRepositoryProvider{
    "inviteRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(invitesApiProvider);
      auto session = ref.watch(sessionStoreProvider);
      InviteRepository::UserIdReader userId = [session] { return session->currentUserId(); };
      // The repository holds a reference to the DAO and its own copy of the API, which in turn
      // refers to the client. Holding the database and the API object covers both, since the
      // latter's deleter holds the client.
      return std::shared_ptr<InviteRepository>(new InviteRepository(database->invitesDao(), *api, std::move(userId)),
                                               [database, api, session](InviteRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<InviteService>> inviteServiceProvider{
    "inviteServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(inviteRepositoryProvider);
      // A weak pointer avoids tying the container's lifetime to a closure stored in one of its own
      // services.
      QPointer<ServiceContainer> container(&ref.container());
      InviteService::InviteCodeReader code = [container] { return inviteCodeOfUser(container); };
      return std::shared_ptr<InviteService>(new InviteService(*repository, std::move(code)),
                                            [repository](InviteService *s) { delete s; });
    }};

const FutureProvider<InviteOverview> inviteOverviewProvider{"inviteOverviewProvider", buildInviteOverview};
const FutureProvider<std::vector<Invite>> inviteRecordsProvider{"inviteRecordsProvider", buildInviteRecords};
const FutureProvider<std::optional<InviteCodeInfo>> inviteCodeProvider{"inviteCodeProvider", buildInviteCode};

}  // namespace ovra
