#pragma once
// A magnet link as the app accepts it: its version 1 info-hash, display name and trackers.

#include <QString>
#include <QStringList>

#include <optional>

namespace ovra {

struct MagnetUri {
  QString raw;                         // the accepted link, trimmed, otherwise as given
  QString infoHash;                    // 40 lower-case hex digits
  std::optional<QString> displayName;  // the first non-empty "dn", trimmed
  QStringList trackers;                // every non-blank "tr", decoded, in link order

  bool operator==(const MagnetUri &) const = default;
  // MagnetUri(<infoHash>)
  QString toString() const;

  // Raises ValidationError (invalidMagnet) with the reason as its message.
  static MagnetUri parse(const QString &text);
  // parse, or none where parse raises an app error.
  static std::optional<MagnetUri> tryParse(const QString &text);
  // The first "urn:btih:" value holding 40 hex digits or 32 base32 letters, as 40 lower-case hex.
  static std::optional<QString> infoHashFromXt(const std::optional<QStringList> &values);
  // RFC 4648 base32 (no padding) of exactly 20 bytes, as 40 lower-case hex digits.
  static std::optional<QString> base32ToHex(const QString &text);
  // "magnet:?xt=urn:btih:<hash>" with "&dn=" and "&tr=" parts, each encoded as a URI component.
  static QString build(const QString &infoHash, const QString &name, const QStringList &trackers);
  // The trackers of a stored link; empty for none, an empty text or a link that does not parse.
  static QStringList trackersOf(const std::optional<QString> &text);
};

}  // namespace ovra
