/*
 * Supplies the shell with the account's widgets and screens: the header and rights row, the
 * avatar, the password prompt and four pages. The header and the row each combine two
 * independently changing sources. Their listeners share one small record, store their own half in
 * it and redraw from both halves. Weak pointers guard the widgets and the container, since
 * callbacks can arrive after either is gone.
 */
#include "app/account/ui/pages/account_screen_hooks.h"

#include "app/account/domain/account_ports.h"
#include "app/account/domain/auth/account_providers.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/account/ui/pages/capacity_page.h"
#include "app/account/ui/pages/home_page.h"
#include "app/account/ui/pages/membership_page.h"
#include "app/account/ui/pages/profile_page.h"
#include "app/account/ui/views/deactivate_account_dialog.h"
#include "app/account/ui/views/mine_account_header.h"
#include "app/account/ui/views/mine_rights_row.h"
#include "app/account/ui/views/provider_follow.h"
#include "app/account/ui/views/rights_feeds.h"
#include "app/account/ui/views/user_avatar.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_router.h"

#include <QPointer>

namespace ovra {

namespace account_screen_hooks_detail {

// A state without a value, a signed-out user and a provider that throws all give nullopt, so
// callers cannot tell them apart.
std::optional<User> currentUserOf(ServiceContainer &container) {
  try {
    const AsyncValue<std::optional<User>> state = container.read(currentUserProvider);
    if (state.hasValue()) return state.value();
  } catch (...) {
    // No user known.
  }
  return std::nullopt;
}

// Only the pointer location is captured, so it must outlive the returned callback; the string
// literals passed here do. The router is read at the time of the push, and nothing happens once
// the container is gone.
std::function<void()> pusher(ServiceContainer &container, const char *location) {
  QPointer<ServiceContainer> scope(&container);
  return [scope, location] {
    if (scope) scope->read(appRouterProvider)->pushPage(QString::fromLatin1(location));
  };
}

QWidget *mineAccountHeader(ServiceContainer &container) {
  const std::optional<User> user = currentUserOf(container);
  // Null tells the caller there is no header to show; a header is made only for a known user.
  if (!user) return nullptr;
  auto *header = new MineAccountHeader(*user, std::nullopt, pusher(container, "/account/profile"));
  struct Shown {
    User user;
    std::optional<AccountLevel> level;
  };
  // Shared by both listeners so that neither overwrites the other's half. If the level arrives
  // first and the nickname changes later, setUser gets the new user together with the stored
  // level.
  auto shown = std::make_shared<Shown>(Shown{*user, std::nullopt});
  QPointer<MineAccountHeader> guard(header);
  followProvider(header, container, currentUserProvider, [guard, shown](const AsyncValue<std::optional<User>> &state) {
    // While the user is reloading without a value, or signed out, the header keeps the last user
    // it showed.
    if (!guard || !state.hasValue() || !state.value()) return;
    shown->user = *state.value();
    guard->setUser(shown->user, shown->level);
  });
  // The level part stays away while the growth profile is not loaded (or growth gives no level).
  if (const auto &watchLevel = accountPorts().watchLevel) {
    // The handle returned by watchLevel goes to keepWatching along with the header. Without the
    // port the level stays nullopt.
    keepWatching(header, watchLevel(container, [guard, shown](const std::optional<AccountLevel> &level) {
                   shown->level = level;
                   if (guard) guard->setUser(shown->user, shown->level);
                 }));
  }
  return header;
}

QWidget *mineRightsRow(ServiceContainer &container) {
  auto *row = new MineRightsRow(std::nullopt, std::nullopt, pusher(container, "/membership"));
  struct Shown {
    std::optional<Entitlements> value;
    std::optional<HeldStatement> statement;
  };
  // Starts with both halves empty, matching the row's initial arguments; each listener fills its
  // own.
  auto shown = std::make_shared<Shown>();
  QPointer<MineRightsRow> guard(row);
  followEntitlements(row, container, [guard, shown](const AsyncValue<Entitlements> &state) {
    // Unlike the header, the row does not keep an old value: a state without one clears the
    // entitlements, while the statement stays.
    shown->value = state.hasValue() ? std::optional<Entitlements>(state.value()) : std::nullopt;
    if (guard) guard->show(shown->value, shown->statement);
  });
  followHeldStatement(row, container, [guard, shown](const std::optional<HeldStatement> &statement) {
    shown->statement = statement;
    if (guard) guard->show(shown->value, shown->statement);
  });
  return row;
}

QCoro::Task<std::optional<QString>> askDeactivationPassword(QWidget *page, ServiceContainer &container) {
  const std::optional<User> user = currentUserOf(container);
  // The labels are chosen from the user known at this moment; null stands for an unknown one.
  return DeactivateAccountDialog::open(page, DeactivationLabels::of(user ? &*user : nullptr));
}

QWidget *userAvatar(ServiceContainer &, const ShellUser *user, int size) {
  // Without a user both stay unset. A user without a picture, as shellStateOf builds it, gives a
  // set but empty avatar instead.
  std::optional<QString> avatar;
  std::optional<QString> name;
  if (user) {
    avatar = user->avatar;
    name = user->nickname;
  }
  return new UserAvatar(avatar, name, UserAvatar::Options{qreal(size), 0, std::nullopt, false});
}

QWidget *buildProfilePage(const RouteMatch &, AppRouter &router, ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  QPointer<AppRouter> routes(&router);
  // A factory rather than a finished set: each call builds the services afresh from the container
  // and router as they are then.
  auto services = [scope, routes] {
    ProfilePageServices s;
    // Once either is gone the page gets defaults, whose callbacks are empty, so they must be
    // tested before being called.
    if (!scope || !routes) return s;
    static_cast<AccountPageServices &>(s) = accountPageServices(*scope, *routes);
    s.reloadCurrentUser = [scope] {
      // Invalidating drops the provider's current value as outdated, so the user is read anew.
      if (scope) scope->invalidate(currentUserProvider);
    };
    return s;
  };
  return new ProfilePage(container, services);
}

}  // namespace account_screen_hooks_detail

// Fills slots in the given table and builds no widget yet; the builders run when the shell calls
// them.
void installAccountScreenHooks(FeatureHooks &hooks) {
  namespace d = account_screen_hooks_detail;
  hooks.mineAccountHeader = d::mineAccountHeader;
  hooks.mineRightsRow = d::mineRightsRow;
  hooks.askDeactivationPassword = d::askDeactivationPassword;
  hooks.userAvatar = d::userAvatar;
  hooks.setPage(RouteId::home, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new HomePage(container);
  });
  // The section of the location ("capacity") is accepted and changes nothing on the page.
  hooks.setPage(RouteId::membership, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new MembershipPage(container);
  });
  hooks.setPage(RouteId::capacity, [](const RouteMatch &, AppRouter &, ServiceContainer &container) -> QWidget * {
    return new CapacityPage(container);
  });
  hooks.setPage(RouteId::accountProfile, d::buildProfilePage);
}

}  // namespace ovra
