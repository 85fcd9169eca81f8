#pragma once
// Small tools around magnet links: what kind of link a text is, the magnet links inside free text,
// and a fingerprint of a set of links that identifies them without storing them.

#include <QString>
#include <QStringList>

namespace ovra {

enum class ResourceLinkKind { magnet, torrentFile, http, unknown };

QString resourceLinkKindName(ResourceLinkKind kind);
// Only says whether a text looks like a magnet link; MagnetUri::parse decides whether it is one.
ResourceLinkKind classifyResourceLink(const QString &text);
// The distinct magnet links of the text in order, at most `limit`.
QStringList extractMagnetLinks(const QString &text, qsizetype limit);
// SHA-256 of the links joined by line feeds, as 64 lower-case hex digits.
QString linksFingerprint(const QStringList &links);

}  // namespace ovra
