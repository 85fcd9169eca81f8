/*
 * Holds the regular expressions as ECMAScript source text and compiles them for Qt. A source
 * passes through ecmaToPcre, which rewrites the constructs the two dialects read differently, and
 * compileEcma then builds the expression. Function-local statics keep both sources and compiled
 * patterns, so translation happens on the first call and the returned references stay valid
 * afterwards. The invite link is the exception: it depends on a host, is written directly in PCRE2
 * form and is cached per thread.
 */
#include "app/core/patterns.h"

namespace ovra::patterns {

namespace detail_patterns {

// ECMAScript's \s: WhiteSpace and LineTerminator code points.
const QString kEcmaSpaceClassBody = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

// ECMAScript's "." without the s flag: anything but a LineTerminator.
const QString kEcmaDotClass = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Expects an ASCII letter, as its callers check with isAsciiLetter first.
QChar otherCase(QChar c) { return c.isLower() ? c.toUpper() : c.toLower(); }

}  // namespace detail_patterns

// One pass from left to right, with inClass telling whether the position is inside square
// brackets, where dot and dollar are literal. With ignoreCase, "k.$" becomes [kK], then the dot
// class, then \z.
QString ecmaToPcre(const QString &source, bool ignoreCase) {
  using namespace detail_patterns;
  QString out;
  bool inClass = false;
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    // An escape is consumed as a pair, so \. or \[ never reaches the branches below and the letter
    // of \b or \d gets no case partner. A lone backslash at the end is copied as it is.
    if (c == u'\\' && i + 1 < source.size()) {
      const QChar next = source[i + 1];
      if (next == u's') {
        // Inside a class only the body is inserted, because a nested opening bracket would be a
        // literal and the first closing one would end the class early.
        out += inClass ? kEcmaSpaceClassBody : QStringLiteral("[") + kEcmaSpaceClassBody + QStringLiteral("]");
        ++i;
      } else if (next == u'u' && i + 5 < source.size()) {
        out += QStringLiteral("\\x{") + source.mid(i + 2, 4) + QStringLiteral("}");
        i += 5;
      } else {
        out += c;
        out += next;
        ++i;
      }
      continue;
    }
    if (inClass) {
      if (c == u']') {
        inClass = false;
        out += c;
      } else if (ignoreCase && isAsciiLetter(c)) {
        // A range of letters gains the same range in the other case; a single letter its partner.
        if (i + 2 < source.size() && source[i + 1] == u'-' && isAsciiLetter(source[i + 2])) {
          // The range has to be handled as a whole: a-z becomes a-zA-Z, while pairing each end
          // would give aA-zZ, whose middle range A-z also takes in the punctuation between Z and
          // a.
          const QChar end = source[i + 2];
          out += c;
          out += u'-';
          out += end;
          out += otherCase(c);
          out += u'-';
          out += otherCase(end);
          i += 2;
        } else {
          out += c;
          out += otherCase(c);
        }
      } else {
        out += c;
      }
      continue;
    }
    if (c == u'[') {
      inClass = true;
      out += c;
      if (i + 1 < source.size() && source[i + 1] == u'^') {
        out += u'^';
        ++i;
      }
    } else if (c == u'$') {
      out += QStringLiteral("\\z");
    } else if (c == u'.') {
      // PCRE2's dot stops only at its newline convention (a line feed); ECMAScript's at every line
      // terminator.
      out += kEcmaDotClass;
    } else if (c == u'(' && i + 2 < source.size() && source[i + 1] == u'?') {
      // Group syntax such as (?: keeps its letters untouched.
      out += c;
      out += source[i + 1];
      out += source[i + 2];
      i += 2;
    } else if (ignoreCase && isAsciiLetter(c)) {
      // A class counts as one atom, so a quantifier that follows still covers both cases: a+
      // becomes [aA]+.
      out += u'[';
      out += c;
      out += otherCase(c);
      out += u']';
    } else {
      out += c;
    }
  }
  return out;
}

QRegularExpression compileEcma(const EcmaPattern &pattern) {
  // No case-insensitive option is set, since the translated text already spells out both cases and
  // the option would bring back the non-ASCII folding.
  QRegularExpression re(ecmaToPcre(pattern.source, pattern.ignoreCase));
  re.optimize();
  return re;
}

// The order matters and is carried over to redactionPatterns, so an index means the same pattern
// in both lists. The second entry catches an xt=urn: part that stands without its magnet prefix.
// The hash entry needs a word boundary on both sides, so a run of 41 hex digits doesn't match.
const std::vector<EcmaPattern> &redactionSources() {
  static const std::vector<EcmaPattern> sources{
      {QStringLiteral(R"(magnet:\?[^\s`]*)"), true},
      {QStringLiteral(R"(xt=urn:[^\s`&]*)"), true},
      {QStringLiteral(R"(\b[0-9a-fA-F]{40}\b)"), false},
      {QStringLiteral(
           R"((bearer|authorization|auth|token|access_token|refresh_token|password|passwd|secret|cookie|api[_-]?key)\s*[:=]?\s*(?:bearer\s+)?[A-Za-z0-9._~+/=\-]{6,})"),
       true},
      {QStringLiteral(R"(([a-z][a-z0-9+.-]*://)[^/@\s]*:[^/@\s]*@)"), true},
      {QStringLiteral(R"(([a-z][a-z0-9+.-]*://[^\s`?]*)\?[^\s`]*)"), true},
      {QStringLiteral(R"(/(?:storage|sdcard|data|data_mirror|system|mnt|var|tmp|private|Users|home)/[^\s`,)]*)"), true},
      {QStringLiteral(R"([A-Za-z]:\\[^\s`,)]*)"), false},
  };
  return sources;
}

// At most 80 characters are taken before the extension's dot, so a 100-character stem made of
// allowed characters matches from its 21st character on.
const EcmaPattern &trailingFileNameSource() {
  static const EcmaPattern source{
      QStringLiteral(
          R"([\w\u4e00-\u9fa5 .\-\[\]()]{1,80}\.(?:mp4|mkv|avi|mov|rmvb|flv|m2ts|mp3|flac|wav|aac|m4a|srt|ass|ssa|vtt|jpg|jpeg|png|gif|zip|rar|7z|torrent)$)"),
      true};
  return source;
}

const std::vector<QRegularExpression> &redactionPatterns() {
  static const std::vector<QRegularExpression> compiled = [] {
    std::vector<QRegularExpression> out;
    for (const EcmaPattern &source : redactionSources()) {
      out.push_back(compileEcma(source));
    }
    return out;
  }();
  return compiled;
}

const QRegularExpression &trailingFileNamePattern() {
  static const QRegularExpression compiled = compileEcma(trailingFileNameSource());
  return compiled;
}

// In "2.500" this matches "00" and in "3.000" it matches ".000". The point is optional, so "100"
// would match "00" too: use it only on text that has a decimal point.
const QRegularExpression &trailingZeros() {
  static const QRegularExpression compiled = compileEcma({QStringLiteral(R"(\.?0+$)"), false});
  return compiled;
}

// Checks the shape only, so month 13 matches and ranges are left to the caller. The year gives
// back digits when needed: "20240131" splits into 2024, 01 and 31. A zone is accepted only after a
// time, never after a bare date.
const QRegularExpression &isoDateTime() {
  // Groups: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8 zone, 9 zone sign,
  // 10 zone hours, 11 zone minutes.
  static const QRegularExpression compiled = compileEcma(
      {QStringLiteral(
           R"(^([+-]?[0-9]{4,6})-?([0-9][0-9])-?([0-9][0-9])(?:[T ]([0-9][0-9])(?::?([0-9][0-9])(?::?([0-9][0-9])(?:[.,]([0-9]+))?)?)?( ?[zZ]| ?([-+])([0-9][0-9])(?::?([0-9][0-9]))?)?)?$)"),
       false});
  return compiled;
}

const EcmaPattern &magnetLinkRunSource() {
  static const EcmaPattern source{QStringLiteral(R"(magnet:\?[^\s<>"']+)"), true};
  return source;
}

const QRegularExpression &magnetLinkRun() {
  static const QRegularExpression compiled = compileEcma(magnetLinkRunSource());
  return compiled;
}

const EcmaPattern &emailPatternSource() {
  static const EcmaPattern source{QStringLiteral(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)"), false};
  return source;
}

const QRegularExpression &emailPattern() {
  static const QRegularExpression compiled = compileEcma(emailPatternSource());
  return compiled;
}

const EcmaPattern &emailCodePatternSource() {
  static const EcmaPattern source{QStringLiteral(R"(^\d{4,8}$)"), false};
  return source;
}

const QRegularExpression &emailCodePattern() {
  static const QRegularExpression compiled = compileEcma(emailCodePatternSource());
  return compiled;
}

QRegularExpression inviteLinkRun(const QString &webHost) {
  // Only the fixed parts ignore case; the code's class is spelled out in both cases, so no non-ASCII
  // letter that folds onto an ASCII one (the Kelvin sign) can become part of a code.
  static thread_local QString cachedHost;
  // One slot per thread, so no lock is needed, but switching between hosts on a thread rebuilds
  // the expression each time.
  static thread_local QRegularExpression cached;
  // A null and an empty QString compare equal, so on first use with an empty host only the empty
  // pattern shows that nothing has been built yet.
  if (cachedHost != webHost || !cached.isValid() || cached.pattern().isEmpty()) {
    const QString code = QStringLiteral("[A-Za-z0-9]{4,32}");
    cached = QRegularExpression(QStringLiteral("(?i:https://") + QRegularExpression::escape(webHost) +
                                QStringLiteral("/i/)") + code + QStringLiteral("|(?i:ovra://invite\\?code=)") + code);
    cached.optimize();
    cachedHost = webHost;
  }
  // Returned by value, so the caller's copy is unaffected when a later call replaces the cached
  // one.
  return cached;
}

}  // namespace ovra::patterns
