#pragma once

#include <QHash>
#include <QString>
#include <QUrlQuery>

#include <optional>
#include <vector>

namespace ovra {

// Every page the app can show by location. The route table is also an outside interface: messages
// from the service carry these locations as their targets.
enum class RouteId {
  // Tabs of the home shell, with the pages stacked inside their branch.
  home,
  cloud,
  cloudAdd,
  cloudResource,
  transfer,
  mine,
  welfare,
  announcements,
  // Full pages above the shell.
  login,
  vault,
  vaultUnlock,
  vaultPassword,
  vaultResource,
  membership,
  capacity,
  invites,
  feedback,
  growth,
  benefits,
  messages,
  messageDetail,
  settings,
  legalPrivacy,
  legalTerms,
  legalPermissions,
  accountPassword,
  accountProfile,
  player,
};

inline constexpr int kShellBranchCount = 6;
// The number of routes: RouteId's values run from 0 to the last one, player.
inline constexpr int kRouteCount = static_cast<int>(RouteId::player) + 1;

struct RouteDefinition {
  RouteId id;
  const char *pattern;            // absolute path pattern; ":name" segments are path parameters
  std::optional<RouteId> parent;  // the page below it when the location is opened with go()
  int branch;                     // shell branch index, -1 for a page above the shell
};

const std::vector<RouteDefinition> &routeDefinitions();
const RouteDefinition &routeDefinition(RouteId id);

// One matched location: the page, its parameters (decoded), and the pages go() stacks below it.
struct RouteMatch {
  RouteId id = RouteId::home;
  QString location;  // the location text as matched, after the redirect
  QString path;
  QHash<QString, QString> pathParameters;
  QUrlQuery query;
  int branch = -1;

  // Argument texts pass exactly as they stand; a page decides what empty or missing means.
  QString pathParameter(const QString &name) const { return pathParameters.value(name); }
  std::optional<QString> queryParameter(const QString &name) const;
};

// The redirect of the table: "/ad-rewards" (with any query) leads to "/welfare".
QString applyRouteRedirect(const QString &location);
// Matches a location against the table (after the redirect); none when no route matches.
std::optional<RouteMatch> matchRoute(const QString &location);
// The location of a parent page stacked below a match (parents here take no parameters).
QString routeLocationOf(RouteId id);

// Arguments of the routes that take any.
struct AddResourceArgs {
  std::optional<QString> link;
  bool parseOnOpen = false;
  static AddResourceArgs from(const RouteMatch &match);
};
struct ResourceRouteArgs {
  QString resourceId;
  static ResourceRouteArgs from(const RouteMatch &match);
};
struct MessageRouteArgs {
  QString messageId;
  static MessageRouteArgs from(const RouteMatch &match);
};
struct MembershipRouteArgs {
  std::optional<QString> section;
  static MembershipRouteArgs from(const RouteMatch &match);
};
struct PlayerRouteArgs {
  std::optional<QString> taskId;
  std::optional<QString> resourceId;
  std::optional<QString> resourceFileId;
  static PlayerRouteArgs from(const RouteMatch &match);
};
enum class LegalDocumentKind { privacyPolicy, userAgreement, permissions };
std::optional<LegalDocumentKind> legalDocumentOf(RouteId id);

}  // namespace ovra
