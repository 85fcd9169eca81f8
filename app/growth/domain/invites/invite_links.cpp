/*
 * Recognises invite links and extracts their codes. A link is first matched by scheme and host to
 * one of two forms, and the code it carries then has to pass a single normalising check. Searching
 * a text relies on the same extraction, so a link is reported only if a code can be taken from it.
 */
#include "app/growth/domain/invites/invite_links.h"

#include "app/core/json.h"
#include "app/core/patterns.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace ovra {

QString inviteLinkOutcomeText(InviteLinkOutcome outcome) {
  switch (outcome) {
    case InviteLinkOutcome::pending:
      return QStringLiteral("InviteLinkOutcome.pending");
    case InviteLinkOutcome::bound:
      return QStringLiteral("InviteLinkOutcome.bound");
    case InviteLinkOutcome::ignored:
      return QStringLiteral("InviteLinkOutcome.ignored");
  }
  // Reached only by a value outside the enum, which reads as ignored.
  return QStringLiteral("InviteLinkOutcome.ignored");
}

// For example, " ab12 " becomes "AB12", while "ab1" is too short and "AB-12" fails on the hyphen.
std::optional<QString> normalizeInviteCode(const std::optional<QString> &text) {
  const QString code = text.value_or(QString()).trimmed().toUpper();
  if (code.size() < 4 || code.size() > 32) return std::nullopt;
  for (const QChar c : code) {
    const bool capital = c >= u'A' && c <= u'Z';
    const bool digit = c >= u'0' && c <= u'9';
    if (!capital && !digit) return std::nullopt;
  }
  return code;
}

std::optional<QString> inviteCodeFromUri(const QUrl &uri, const QString &webHost) {
  const QString scheme = uri.scheme().toLower();
  const QString host = uri.host().toLower();
  if (scheme == u"ovra" && host == u"invite") {
    const QUrlQuery query(uri);
    if (!query.hasQueryItem(QStringLiteral("code"))) return std::nullopt;
    return normalizeInviteCode(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
  }
  // An empty webHost switches the web form off.
  if (scheme == u"https" && !webHost.isEmpty() && host == webHost.toLower()) {
    // Segments as written: "/i/CODE/" has a third, empty segment and is not an invite link.
    const QString path = uri.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/')) return std::nullopt;
    // "/i/ab12" splits into "i" and "ab12" and gives "AB12"; "/i" has one segment and gives none.
    const QStringList segments = path.mid(1).split(u'/');
    if (segments.size() != 2 || segments[0].toLower() != u"i") return std::nullopt;
    return normalizeInviteCode(segments[1]);
  }
  return std::nullopt;
}

std::optional<QUrl> findInviteLink(const std::optional<QString> &text, const QString &webHost) {
  const QString trimmed = text.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // A text that parses as a link but carries no code still falls through to the search below.
  if (const std::optional<QUrl> whole = tryParseUri(trimmed)) {
    if (inviteCodeFromUri(*whole, webHost)) return whole;
  }
  const QRegularExpressionMatch match = patterns::inviteLinkRun(webHost).match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  const std::optional<QUrl> found = tryParseUri(match.captured(0));
  // The pattern only locates a candidate, so its match is parsed and checked again; later matches
  // in the text are not tried.
  if (!found || !inviteCodeFromUri(*found, webHost)) return std::nullopt;
  return found;
}

QString inviteWebLink(const QString &webHost, const QString &code) {
  return QStringLiteral("https://") + webHost + QStringLiteral("/i/") + code;
}

}  // namespace ovra
