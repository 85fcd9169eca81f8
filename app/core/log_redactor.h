#pragma once

#include "app/core/json_qt.h"

#include <QString>
#include <QStringList>

namespace ovra {

// Removes secrets and personal traces (tokens, passwords, magnet links, info-hashes, local paths, media
// file names) from what is logged. Every match becomes "<redacted>". Pure functions.
class LogRedactor {
 public:
  static const QString &replacement();
  // The lower-case words that make a data key sensitive when the lower-cased key contains one.
  static const QStringList &sensitiveKeyWords();

  static QString redactText(const QString &text);
  // A new object with sensitive keys' values replaced and every other value redacted by redactValue;
  // keys keep their text and order. Null or a non-object gives an empty object.
  static JsonMap redactMap(const JsonMap &map);
  // Texts are redacted, objects by redactMap, lists element by element, anything else unchanged.
  static JsonMap redactValue(const JsonMap &value);
  static bool isSensitiveKey(const QString &key);
};

}  // namespace ovra
