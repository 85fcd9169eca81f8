#include "app/growth/ui/invites/invite_hooks.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/growth/domain/invites/invite_providers.h"
#include "app/growth/ui/invites/invite_clipboard_prompt.h"
#include "app/growth/ui/invites/invites_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>
#include <QWidget>

namespace ovra {

namespace invite_hooks_detail {

// Awaited by nobody: every failure ends here.
QCoro::Task<void> scanInviteClipboardWhenMounted(std::shared_ptr<InviteLinkService> service, QPointer<QWidget> state) {
  if (!state || !state->isVisible()) co_return;
  InviteLinkService::ConfirmCode confirm = [state](QString code) { return askBindInviteCode(state, std::move(code)); };
  try {
    auto scanning = service->scanClipboard(std::move(confirm));
    co_await std::move(scanning);
  } catch (...) {
  }
}

QCoro::Task<void> bindPendingQuietly(std::shared_ptr<InviteLinkService> service) {
  try {
    auto binding = service->bindPendingIfSignedIn();
    co_await std::move(binding);
  } catch (...) {
    // An invite that cannot be bound now is tried again at the next start or login.
  }
}

void scanClipboard(QWidget *root, ServiceContainer &container) {
  // Nothing is read before legal consent; the consented start sets the flag.
  if (!container.read(consentedStartFlag)) return;
  // An inactive window may read the clipboard empty and spend the one scan: wait for the next resume.
  QWidget *window = root ? root->window() : nullptr;
  if (!window || !window->isActiveWindow()) return;
  spawnGuarded(scanInviteClipboardWhenMounted(container.read(inviteLinkServiceProvider), QPointer<QWidget>(root)),
               QStringLiteral("invite clipboard"));
}

WatchHandle watchNotices(ServiceContainer &container, std::function<void(const QString &)> callback) {
  const std::shared_ptr<InviteLinkService> service = container.read(inviteLinkServiceProvider);
  const QMetaObject::Connection connection =
      QObject::connect(service.get(), &InviteLinkService::notice, service.get(), [callback](const QString &text) {
        if (callback) callback(text);
      });
  std::weak_ptr<InviteLinkService> weak = service;
  return WatchHandle([weak, connection] {
    if (weak.lock()) QObject::disconnect(connection);
  });
}

}  // namespace invite_hooks_detail

void installInviteHooks(FeatureHooks &hooks) {
  namespace d = invite_hooks_detail;
  hooks.startInviteLinks = [](ServiceContainer &container) {
    spawnGuarded(container.read(inviteLinkServiceProvider)->start(), QStringLiteral("invite links"));
  };
  hooks.watchInviteNotices = d::watchNotices;
  hooks.scanInviteClipboard = d::scanClipboard;
  accountSignInHooks().bindPendingInvite = [](ServiceContainer &container) {
    // As at start-up: nothing is bound before legal consent.
    if (!container.read(consentedStartFlag)) return;
    spawnGuarded(d::bindPendingQuietly(container.read(inviteLinkServiceProvider)), QStringLiteral("sign-in invite"));
  };
  hooks.setPage(RouteId::invites, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new InvitesPage(container);
  });
  hooks.setUserScoped(UserScopedSlot::inviteOverview, inviteOverviewProvider);
  hooks.setUserScoped(UserScopedSlot::inviteRecords, inviteRecordsProvider);
  hooks.setUserScoped(UserScopedSlot::inviteCode, inviteCodeProvider);
}

}  // namespace ovra
