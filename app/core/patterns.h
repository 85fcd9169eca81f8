#pragma once

#include <QRegularExpression>
#include <QString>

#include <vector>

namespace ovra {

// Every regular expression of the core services, in one place. They are written in ECMAScript form
// (the form the rest of the design quotes) and translated once, on first use, to Qt's PCRE2 dialect
// by ecmaToPcre, so the two engines agree on blanks, word characters, case and the end of the text.
namespace patterns {

struct EcmaPattern {
  QString source;  // as quoted, ECMAScript syntax
  bool ignoreCase = false;
};

// Translates an ECMAScript pattern (no u flag, neither multi-line nor dot-all) to PCRE2:
// - \s becomes the explicit class of ECMAScript white space (PCRE2's \s without UCP is ASCII only);
// - \uXXXX becomes \x{XXXX};
// - . becomes a class of everything but ECMAScript's line terminators (\n, \r, U+2028, U+2029);
//   PCRE2's own dot lets a carriage return and the two Unicode separators through;
// - $ becomes \z (ECMAScript's $ without multi-line is the very end; PCRE2's also matches before a
//   final newline);
// - ignore case is spelled out as [aA] pairs for ASCII letters, since ECMAScript never folds a
//   non-ASCII character onto an ASCII one while PCRE2 in UTF mode does (the Kelvin sign matches k);
// - \w, \d and \b stay: without UCP they are ASCII in both engines.
QString ecmaToPcre(const QString &source, bool ignoreCase);
QRegularExpression compileEcma(const EcmaPattern &pattern);

// The log redaction patterns, in the order they are applied.
const std::vector<QRegularExpression> &redactionPatterns();
// The trailing media file name, applied after them.
const QRegularExpression &trailingFileNamePattern();
// The source texts of the above, for tests and benchmarks.
const std::vector<EcmaPattern> &redactionSources();
const EcmaPattern &trailingFileNameSource();

// "\.?0+$": trailing zeros of a decimal text and the point they leave alone.
const QRegularExpression &trailingZeros();
// ISO-8601 date or date-time, the extended and the compact form.
const QRegularExpression &isoDateTime();
// A magnet link in free text: "magnet:?" in any case, then everything up to white space (Unicode's,
// so an ideographic space ends it), an angle bracket or a quotation mark.
const EcmaPattern &magnetLinkRunSource();
const QRegularExpression &magnetLinkRun();

// An account e-mail: ASCII local part, a domain of at least two non-empty labels, nothing else.
const QRegularExpression &emailPattern();
const EcmaPattern &emailPatternSource();
// An e-mail code: 4 to 8 ASCII digits and nothing else.
const QRegularExpression &emailCodePattern();
const EcmaPattern &emailCodePatternSource();

// An invite link in free text, in any letter case: the web form "https://" + webHost + "/i/" or the
// app-scheme form "ovra://invite?code=", then 4 to 32 ASCII letters or digits (a longer run gives its
// first 32). The host is taken literally (its dots are not wildcards). Built per host and kept.
QRegularExpression inviteLinkRun(const QString &webHost);

}  // namespace patterns
}  // namespace ovra
