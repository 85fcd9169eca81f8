/*
 * Turns location text into a typed match by comparing its path segments with one fixed table.
 * matchRoute applies the redirect, splits the path, takes the first row that fits, then attaches
 * the decoded path parameters and the parsed query. The argument structs read their fields from
 * such a match, and the router uses a row's parent and branch to decide what to stack and where.
 * Splitting works on encoded text, and decoding comes afterwards.
 */
#include "app/shell/router/route_table.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace ovra {

const std::vector<RouteDefinition> &routeDefinitions() {
  // The first fitting row wins, so a fixed pattern that a ':' pattern of equal length could also
  // fit must stand before it. A parent must be a pattern without ':' segments, since its pattern
  // is used directly as a location.
  static const std::vector<RouteDefinition> table = {
      {RouteId::home, "/home", std::nullopt, 0},
      {RouteId::cloud, "/cloud", std::nullopt, 1},
      {RouteId::cloudAdd, "/cloud/add", RouteId::cloud, 1},
      {RouteId::cloudResource, "/cloud/resource/:resourceId", RouteId::cloud, 1},
      {RouteId::transfer, "/transfer", std::nullopt, 2},
      {RouteId::mine, "/mine", std::nullopt, 3},
      {RouteId::welfare, "/welfare", std::nullopt, 4},
      {RouteId::announcements, "/announcements", std::nullopt, 5},
      {RouteId::login, "/login", std::nullopt, -1},
      {RouteId::vault, "/vault", std::nullopt, -1},
      {RouteId::vaultUnlock, "/vault/unlock", RouteId::vault, -1},
      {RouteId::vaultPassword, "/vault/password", RouteId::vault, -1},
      {RouteId::vaultResource, "/vault/resource/:resourceId", RouteId::vault, -1},
      {RouteId::membership, "/membership", std::nullopt, -1},
      {RouteId::capacity, "/capacity", std::nullopt, -1},
      {RouteId::invites, "/invites", std::nullopt, -1},
      {RouteId::feedback, "/feedback", std::nullopt, -1},
      {RouteId::growth, "/growth", std::nullopt, -1},
      {RouteId::benefits, "/benefits", std::nullopt, -1},
      {RouteId::messages, "/messages", std::nullopt, -1},
      {RouteId::messageDetail, "/messages/:messageId", RouteId::messages, -1},
      {RouteId::settings, "/settings", std::nullopt, -1},
      {RouteId::legalPrivacy, "/legal/privacy", std::nullopt, -1},
      {RouteId::legalTerms, "/legal/terms", std::nullopt, -1},
      {RouteId::legalPermissions, "/legal/permissions", std::nullopt, -1},
      {RouteId::accountPassword, "/account/password", std::nullopt, -1},
      {RouteId::accountProfile, "/account/profile", std::nullopt, -1},
      {RouteId::player, "/player", std::nullopt, -1},
  };
  return table;
}

const RouteDefinition &routeDefinition(RouteId id) {
  const auto &table = routeDefinitions();
  const auto found = std::find_if(table.begin(), table.end(), [id](const RouteDefinition &d) { return d.id == id; });
  // A RouteId added without a table row fails here at its first lookup.
  if (found == table.end()) throw std::logic_error("route without a definition");
  return *found;
}

// The pattern is returned unfilled: for cloudResource it would still contain ":resourceId".
QString routeLocationOf(RouteId id) { return QString::fromLatin1(routeDefinition(id).pattern); }

namespace route_detail {

// The path part of a location split into raw (still encoded) segments; empty segments from leading,
// trailing or doubled slashes are dropped.
QStringList rawSegments(const QString &location) {
  QString path = location;
  const auto cut = path.indexOf(QLatin1Char('?'));
  if (cut >= 0) path.truncate(cut);
  const auto hash = path.indexOf(QLatin1Char('#'));
  if (hash >= 0) path.truncate(hash);
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Gives one spelling for equal paths: "//cloud/add/?link=x" becomes "/cloud/add".
QString rawPath(const QString &location) { return QLatin1Char('/') + rawSegments(location).join(QLatin1Char('/')); }

// Called on a single segment after the split, so an encoded slash stays inside its parameter:
// "/messages/a%2Fb" gives the id "a/b" rather than a third segment.
QString decodeSegment(const QString &segment) { return QUrl::fromPercentEncoding(segment.toUtf8()); }

}  // namespace route_detail

QString applyRouteRedirect(const QString &location) {
  // Comparing the normalised path also catches "/ad-rewards/?from=x"; its query is dropped with
  // the redirect.
  if (route_detail::rawPath(location) == QLatin1String("/ad-rewards")) return QStringLiteral("/welfare");
  return location;
}

std::optional<QString> RouteMatch::queryParameter(const QString &name) const {
  // Keeps absent and empty apart: without "link" the result is none, while "?link=" gives an empty
  // string.
  if (!query.hasQueryItem(name)) return std::nullopt;
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

std::optional<RouteMatch> matchRoute(const QString &rawLocation) {
  const QString location = applyRouteRedirect(rawLocation.trimmed());
  // Relative text, empty text and full URLs with a scheme are refused here.
  if (!location.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QStringList segments = route_detail::rawSegments(location);

  for (const auto &definition : routeDefinitions()) {
    const QStringList pattern = QString::fromLatin1(definition.pattern).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Each parameter stands for exactly one segment, so "/cloud/resource/42" is compared only with
    // three-segment patterns.
    if (pattern.size() != segments.size()) continue;
    // Fresh for each row, so values gathered by a row that fails later do not leak into the next.
    QHash<QString, QString> parameters;
    bool matches = true;
    for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
      if (pattern[i].startsWith(QLatin1Char(':')))
        parameters.insert(pattern[i].mid(1), route_detail::decodeSegment(segments[i]));
      else
        matches = pattern[i] == segments[i];
    }
    if (!matches) continue;

    RouteMatch match;
    match.id = definition.id;
    // The location keeps its query and fragment, while the path below is rebuilt from the segments
    // without them.
    match.location = location;
    match.path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    match.pathParameters = std::move(parameters);
    match.branch = definition.branch;
    const auto queryStart = location.indexOf(QLatin1Char('?'));
    if (queryStart >= 0) {
      QString queryText = location.mid(queryStart + 1);
      const auto hash = queryText.indexOf(QLatin1Char('#'));
      if (hash >= 0) queryText.truncate(hash);
      // Form encoding writes a space as '+', and links built by the service use that form.
      queryText.replace(QLatin1Char('+'), QLatin1String("%20"));
      // A real plus sign must arrive as %2B: "a+b%2Bc" reads back as "a b+c" through
      // queryParameter.
      match.query = QUrlQuery(queryText);
    }
    return match;
  }
  return std::nullopt;
}

AddResourceArgs AddResourceArgs::from(const RouteMatch &match) {
  // Only the exact text "1" turns parsing on; a missing value or "true" leaves it off.
  return {match.queryParameter(QStringLiteral("link")),
          match.queryParameter(QStringLiteral("parse")) == QStringLiteral("1")};
}

ResourceRouteArgs ResourceRouteArgs::from(const RouteMatch &match) {
  // An absent parameter yields an empty string here, not a failure.
  return {match.pathParameter(QStringLiteral("resourceId"))};
}

MessageRouteArgs MessageRouteArgs::from(const RouteMatch &match) {
  return {match.pathParameter(QStringLiteral("messageId"))};
}

MembershipRouteArgs MembershipRouteArgs::from(const RouteMatch &match) {
  return {match.queryParameter(QStringLiteral("section"))};
}

PlayerRouteArgs PlayerRouteArgs::from(const RouteMatch &match) {
  // The three values are passed on independently; no combination is required or rejected here.
  return {match.queryParameter(QStringLiteral("taskId")), match.queryParameter(QStringLiteral("resourceId")),
          match.queryParameter(QStringLiteral("resourceFileId"))};
}

std::optional<LegalDocumentKind> legalDocumentOf(RouteId id) {
  switch (id) {
    case RouteId::legalPrivacy:
      return LegalDocumentKind::privacyPolicy;
    case RouteId::legalTerms:
      return LegalDocumentKind::userAgreement;
    case RouteId::legalPermissions:
      return LegalDocumentKind::permissions;
    default:
      // The empty result marks a route that is no legal document, and shellPage then leaves it to
      // the feature's builder.
      return std::nullopt;
  }
}

}  // namespace ovra
