/*
 * Reads a pasted magnet link into its info-hash, name and trackers, and writes such links. parse
 * checks the scheme, then the URI syntax, then splits and decodes the query and takes the hash
 * from "xt"; the first check that fails throws with its own message. Hashes in hex or Base32 both
 * end as 40 lower-case hex digits, so one torrent compares equal in either form. tryParse and
 * trackersOf turn a rejected link into an empty result.
 */
#include "app/resources/domain/links/magnet_uri.h"

#include "app/core/app_error.h"

#include <QByteArray>
#include <QUrl>

#include <map>

namespace ovra {

namespace {

// One message for each stage of parse: wrong scheme, broken URI syntax, no usable hash.
const QString kNotMagnet = QStringLiteral("链接格式不完整，请重新复制");
const QString kNotUri = QStringLiteral("链接无法识别，请确认复制完整");
const QString kNoHash = QStringLiteral("链接缺少资源标识，请确认复制完整");

[[noreturn]] void rejectMagnet(const QString &message) { throw ValidationError(AppErrorCode::invalidMagnet, message); }

// ASCII digits only; Unicode has other digits, which an escape or a hash must not contain.
bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Generic URI syntax, as far as a pasted link can break it: no control characters or white space,
// every "%" starts an escape of two hex digits, no lone surrogates. Letters beyond ASCII are taken as
// they come (links carry raw Chinese names in "dn").
bool isUriReference(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    // The first range includes the plain blank (0x20); isSpace adds the Unicode ones, such as the
    // ideographic space U+3000.
    if (u < 0x21 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSpace()) return false;
    if (c == u'%') {
      // An escape cut off by the end of the text, such as "%4", fails here before the digits are
      // read out of range.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
      // A character outside the basic plane takes two QChars; skipping the second keeps it from
      // being taken for a lone low surrogate.
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

// Form-data decoding: "+" is a blank, then %XX escapes of UTF-8 bytes.
QString decodeFormComponent(const QString &text) {
  QByteArray bytes = text.toUtf8();
  // Has to precede the percent decoding, or an escaped plus would become a blank as well:
  // "a+b%2Bc" gives "a b+c".
  bytes.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// The query (between the first "?" and the first "#") as name -> all values, names matching exactly.
std::map<QString, QStringList> queryParameters(const QString &uri) {
  std::map<QString, QStringList> out;
  // The fragment starts at the first "#"; a "?" inside it starts no query.
  qsizetype end = uri.indexOf(u'#');
  if (end < 0) end = uri.size();
  const qsizetype question = uri.indexOf(u'?');
  // The second test covers a "?" that stands inside the fragment.
  if (question < 0 || question > end) return out;
  const QString query = uri.mid(question + 1, end - question - 1);
  for (const QString &pair : query.split(u'&')) {
    if (pair.isEmpty()) continue;
    // Only the first "=" separates, so "k=a=b" gives k the value "a=b". A pair without "=" gets an
    // empty value.
    const qsizetype eq = pair.indexOf(u'=');
    const QString name = decodeFormComponent(eq < 0 ? pair : pair.left(eq));
    const QString value = eq < 0 ? QString() : decodeFormComponent(pair.mid(eq + 1));
    out[name].push_back(value);
  }
  return out;
}

// Leaves letters, digits and -._~!*'() as they are and escapes the UTF-8 bytes of the rest: "a
// b&c" becomes "a%20b%26c", so a value cannot break the query apart.
QString encodeUriComponent(const QString &text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding("!~*'()"));
}

bool matchesHex40(const QString &h) {
  if (h.size() != 40) return false;
  for (QChar c : h) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

// Base32 has no digits 0, 1, 8 or 9. 32 characters of 5 bits make the 160 bits that 40 hex digits
// hold.
bool matchesBase32Of32(const QString &h) {
  if (h.size() != 32) return false;
  for (QChar c : h) {
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (!letter && !(c >= u'2' && c <= u'7')) return false;
  }
  return true;
}

}  // namespace

QString MagnetUri::toString() const { return QStringLiteral("MagnetUri(") + infoHash + u')'; }

MagnetUri MagnetUri::parse(const QString &text) {
  const QString t = text.trimmed();
  // Lower-cased for the comparison only; the link is kept in its own case.
  if (!t.toLower().startsWith(QStringLiteral("magnet:"))) rejectMagnet(kNotMagnet);
  // Comes before the query is decoded, because decoding does not report a malformed escape.
  if (!isUriReference(t)) rejectMagnet(kNotUri);
  const std::map<QString, QStringList> params = queryParameters(t);
  auto valuesOf = [&params](const char *name) -> std::optional<QStringList> {
    const auto it = params.find(QString::fromLatin1(name));
    return it == params.end() ? std::nullopt : std::optional<QStringList>(it->second);
  };
  const std::optional<QString> infoHash = infoHashFromXt(valuesOf("xt"));
  if (!infoHash) rejectMagnet(kNoHash);

  MagnetUri out;
  out.raw = t;
  out.infoHash = *infoHash;
  // The first name that is not blank wins; later ones are ignored.
  for (const QString &dn : valuesOf("dn").value_or(QStringList())) {
    const QString trimmed = dn.trimmed();
    if (!trimmed.isEmpty()) {
      out.displayName = trimmed;
      break;
    }
  }
  for (const QString &tr : valuesOf("tr").value_or(QStringList())) {
    // Blank trackers are dropped. The others keep their order, their duplicates and any blanks
    // around them.
    if (!tr.trimmed().isEmpty()) out.trackers.push_back(tr);
  }
  return out;
}

std::optional<MagnetUri> MagnetUri::tryParse(const QString &text) {
  try {
    return parse(text);
  } catch (const AppError &) {
    return std::nullopt;
  }
}

std::optional<QString> MagnetUri::infoHashFromXt(const std::optional<QStringList> &values) {
  if (!values) return std::nullopt;
  static const QString kPrefix = QStringLiteral("urn:btih:");
  // The first value with a usable hash wins. Values of another kind, or with a hash of the wrong
  // length or alphabet, are passed over, so a link with several "xt" still parses if one fits.
  for (const QString &value : *values) {
    const QString v = value.trimmed();
    if (!v.toLower().startsWith(kPrefix)) continue;
    const QString h = v.mid(kPrefix.size()).trimmed();
    if (matchesHex40(h)) return h.toLower();
    if (matchesBase32Of32(h)) {
      if (auto hex = base32ToHex(h)) return hex;
    }
  }
  return std::nullopt;
}

std::optional<QString> MagnetUri::base32ToHex(const QString &text) {
  static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
  static const char kHex[] = "0123456789abcdef";
  // Unsigned and masked: at most 12 bits are ever needed (7 left over plus 5 new), so the buffer can
  // neither overflow nor carry bits of earlier bytes into later ones.
  quint32 buffer = 0;
  int bits = 0;
  QString out;
  for (QChar c : text.toUpper()) {
    const qsizetype index = kAlphabet.indexOf(c);
    if (index < 0) return std::nullopt;
    buffer = ((buffer << 5) | quint32(index)) & 0xFFFu;
    bits += 5;
    if (bits >= 8) {
      // Takes the top 8 bits and leaves the rest for the next character. "MZ" is 12 and 25: the
      // buffer holds 409 in 10 bits, 409 >> 2 is 102, written "66", and 2 bits remain.
      bits -= 8;
      const quint32 byte = (buffer >> bits) & 0xFFu;
      out += QLatin1Char(kHex[byte >> 4]);
      out += QLatin1Char(kHex[byte & 0xF]);
    }
  }
  // Shorter input gives fewer digits and is refused.
  if (out.size() != 40) return std::nullopt;
  return out;
}

// The hash goes in as given, unchecked; blank names and trackers are left out, the others trimmed
// and escaped.
QString MagnetUri::build(const QString &infoHash, const QString &name, const QStringList &trackers) {
  QString out = QStringLiteral("magnet:?xt=urn:btih:") + infoHash;
  const QString trimmedName = name.trimmed();
  if (!trimmedName.isEmpty()) out += QStringLiteral("&dn=") + encodeUriComponent(trimmedName);
  for (const QString &tracker : trackers) {
    const QString trimmed = tracker.trimmed();
    if (!trimmed.isEmpty()) out += QStringLiteral("&tr=") + encodeUriComponent(trimmed);
  }
  return out;
}

// No text, an empty one and a link that does not parse all give an empty list.
QStringList MagnetUri::trackersOf(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return {};
  const std::optional<MagnetUri> parsed = tryParse(*text);
  return parsed ? parsed->trackers : QStringList();
}

}  // namespace ovra
