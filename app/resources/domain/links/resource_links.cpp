/*
 * Sorts a piece of text into a link kind, collects magnet links from free text and hashes a list
 * of links. Extraction builds on classification: a pattern match loses its trailing punctuation
 * first and then has to classify as a magnet to be kept. Nothing is remembered between calls, so
 * the functions can be used in any order.
 */
#include "app/resources/domain/links/resource_links.h"

#include "app/core/json.h"
#include "app/core/patterns.h"

#include <QRegularExpression>
#include <QSet>

#include <openssl/evp.h>

namespace ovra {

namespace {

// Punctuation that closes a sentence or a bracket right after a pasted link.
const QString kClosingMarks = QStringLiteral("，。；、！？,;.!?)]}>】）》");

}  // namespace

QString resourceLinkKindName(ResourceLinkKind kind) {
  switch (kind) {
    case ResourceLinkKind::magnet:
      return QStringLiteral("magnet");
    case ResourceLinkKind::torrentFile:
      return QStringLiteral("torrentFile");
    case ResourceLinkKind::http:
      return QStringLiteral("http");
    case ResourceLinkKind::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

// Prefixes and endings are tested on a trimmed, lower-cased copy, so "MAGNET:?XT=URN:BTIH:..." is
// a magnet. A "magnet:" text without a btih topic is unknown, as is empty text.
ResourceLinkKind classifyResourceLink(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return ResourceLinkKind::unknown;
  const QString l = t.toLower();
  if (l.startsWith(QStringLiteral("magnet:"))) {
    return l.contains(QStringLiteral("xt=urn:btih:")) ? ResourceLinkKind::magnet : ResourceLinkKind::unknown;
  }
  if (!l.startsWith(QStringLiteral("http://")) && !l.startsWith(QStringLiteral("https://"))) {
    return l.endsWith(QStringLiteral(".torrent")) ? ResourceLinkKind::torrentFile : ResourceLinkKind::unknown;
  }
  const std::optional<QUrl> url = tryParseUri(t);
  if (!url) return ResourceLinkKind::http;
  return url->path().toLower().endsWith(QStringLiteral(".torrent")) ? ResourceLinkKind::torrentFile
                                                                    : ResourceLinkKind::http;
}

QStringList extractMagnetLinks(const QString &text, qsizetype limit) {
  QStringList out;
  if (limit < 1 || text.isEmpty()) return out;
  QSet<QString> seen;
  QRegularExpressionMatchIterator it = patterns::magnetLinkRun().globalMatch(text);
  while (it.hasNext()) {
    QString link = it.next().captured(0);
    while (!link.isEmpty() && kClosingMarks.contains(link.back())) link.chop(1);
    // The duplicate test comes after the trimming, so "<link>," and "<link>" count once. It
    // compares exact text, so links differing only in case are both kept.
    if (classifyResourceLink(link) != ResourceLinkKind::magnet || seen.contains(link)) continue;
    seen.insert(link);
    out.push_back(link);
    if (out.size() >= limit) break;
  }
  return out;
}

QString linksFingerprint(const QStringList &links) {
  // The line feed keeps the lists "ab", "c" and "a", "bc" apart. Order counts too: the same links
  // in another order give another fingerprint.
  const QByteArray bytes = links.join(u'\n').toUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

}  // namespace ovra
