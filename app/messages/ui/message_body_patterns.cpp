/*
 * Supplies the regular expressions that recognise message markup, and a matching trim. Each
 * pattern has a source function holding its ECMAScript text and an accessor that hands this source
 * to a per-thread cache, where it is compiled on first use.
 */
#include "app/messages/ui/message_body_patterns.h"

namespace ovra::message_patterns {

namespace {

// The key is the address of the source, not its text, so a pattern must be passed as the same
// object every time to be found again.
const QRegularExpression &compiled(const patterns::EcmaPattern &source) {
  // One compiled copy per source; the sources are function-local statics, so their addresses are stable.
  static thread_local std::vector<std::pair<const patterns::EcmaPattern *, QRegularExpression>> cache;
  for (const auto &[key, re] : cache) {
    if (key == &source) return re;
  }
  cache.emplace_back(&source, patterns::compileEcma(source));
  return cache.back().second;
}

// Takes a single UTF-16 unit, which is enough because none of these characters needs a surrogate
// pair. The zero-width space U+200B lies just past the range at the end and is not trimmed.
bool isEcmaSpace(char16_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

const patterns::EcmaPattern &headingSource() {
  static const patterns::EcmaPattern source{QStringLiteral("^【(.+)】$")};
  return source;
}

const patterns::EcmaPattern &bulletSource() {
  static const patterns::EcmaPattern source{QStringLiteral("^[·•\\-\\u2022]\\s+(.*)$")};
  return source;
}

// White space must follow the dot: "12. Text" gives "12." and "Text", while "1.5 kg" does not
// match.
const patterns::EcmaPattern &numberedSource() {
  static const patterns::EcmaPattern source{QStringLiteral("^(\\d+\\.)\\s+(.*)$")};
  return source;
}

const patterns::EcmaPattern &leadingEmojiSource() {
  static const patterns::EcmaPattern source{
      QStringLiteral("^(\\p{Extended_Pictographic}\\uFE0F?(?:\\u200D\\p{Extended_Pictographic}\\uFE0F?)*)\\s+")};
  return source;
}

const patterns::EcmaPattern &boldSource() {
  static const patterns::EcmaPattern source{QStringLiteral("\\*\\*(.+?)\\*\\*")};
  return source;
}

const QRegularExpression &heading() { return compiled(headingSource()); }
const QRegularExpression &bullet() { return compiled(bulletSource()); }
const QRegularExpression &numbered() { return compiled(numberedSource()); }
const QRegularExpression &leadingEmoji() { return compiled(leadingEmojiSource()); }
const QRegularExpression &bold() { return compiled(boldSource()); }

// For text of white space alone the first loop moves start up to end, and the result is empty.
QString trimEcma(const QString &text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isEcmaSpace(text[start].unicode())) ++start;
  while (end > start && isEcmaSpace(text[end - 1].unicode())) --end;
  return text.mid(start, end - start);
}

}  // namespace ovra::message_patterns
