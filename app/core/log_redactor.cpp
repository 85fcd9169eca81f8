/*
 * Builds redacted copies of log data and leaves the input unchanged. redactMap decides by key and
 * hands the other values to redactValue, which sends strings to redactText and recurses into lists
 * and objects, once per nesting level.
 */
#include "app/core/log_redactor.h"

#include "app/core/patterns.h"

namespace ovra {

const QString &LogRedactor::replacement() {
  static const QString text = QStringLiteral("<redacted>");
  return text;
}

const QStringList &LogRedactor::sensitiveKeyWords() {
  // Entries must be lower case, because isSensitiveKey lower-cases only the key before comparing.
  static const QStringList words{
      QStringLiteral("token"),      QStringLiteral("api_key"),       QStringLiteral("apikey"),
      QStringLiteral("auth"),       QStringLiteral("secret"),        QStringLiteral("password"),
      QStringLiteral("passwd"),     QStringLiteral("authorization"), QStringLiteral("cookie"),
      QStringLiteral("magnet"),     QStringLiteral("infohash"),      QStringLiteral("info_hash"),
      QStringLiteral("filepath"),   QStringLiteral("file_path"),     QStringLiteral("localpath"),
      QStringLiteral("local_path"), QStringLiteral("path"),          QStringLiteral("filename"),
      QStringLiteral("file_name"),
  };
  return words;
}

QString LogRedactor::redactText(const QString &text) {
  if (text.isEmpty()) {
    return text;
  }
  QString out = text;
  // Each pattern works on the result of the one before, and the trailing file name is looked for
  // last, in text that is already redacted.
  for (const QRegularExpression &pattern : patterns::redactionPatterns()) {
    out.replace(pattern, replacement());
  }
  // Anchored at the very end, so there is at most one match.
  const QRegularExpressionMatch match = patterns::trailingFileNamePattern().match(out);
  if (match.hasMatch()) {
    out.replace(match.capturedStart(), match.capturedLength(), replacement());
  }
  return out;
}

bool LogRedactor::isSensitiveKey(const QString &key) {
  const QString lower = key.toLower();
  for (const QString &word : sensitiveKeyWords()) {
    // A match anywhere in the key is enough: "accessToken" is caught by "token", and "author" by
    // "auth".
    if (lower.contains(word)) {
      return true;
    }
  }
  return false;
}

JsonMap LogRedactor::redactMap(const JsonMap &map) {
  JsonMap out = JsonMap::object();
  // Anything but an object gives an empty object, not the value itself.
  if (!map.is_object()) {
    return out;
  }
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (isSensitiveKey(QString::fromStdString(it.key()))) {
      // The whole value is replaced whatever its type, so a list or object under such a key is not
      // descended into.
      out[it.key()] = replacement().toStdString();
    } else {
      out[it.key()] = redactValue(it.value());
    }
  }
  return out;
}

JsonMap LogRedactor::redactValue(const JsonMap &value) {
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>());
    const QString redacted = redactText(text);
    return redacted == text ? value : JsonMap(redacted.toStdString());
  }
  if (value.is_object()) {
    return redactMap(value);
  }
  if (value.is_array()) {
    JsonMap out = JsonMap::array();
    for (const auto &item : value) {
      // List items have no key of their own; strings among them are judged by the text patterns
      // alone.
      out.push_back(redactValue(item));
    }
    return out;
  }
  // Numbers, booleans and null pass unchanged; only a sensitive key above them removes them.
  return value;
}

}  // namespace ovra
