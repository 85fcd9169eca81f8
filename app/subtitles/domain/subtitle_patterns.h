#pragma once

#include "app/core/patterns.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <vector>

namespace ovra {

// Every text pattern of the subtitle code, in one place. Each is kept in the ECMAScript form the subtitle
// formats and the AI runs were designed with, and compiled once through patterns::compileEcma.
//
// Removals whose pattern is "an opener, anything but the closer, the closer" would backtrack
// quadratically in a regular-expression engine on a line of a million openers with no closer (a hostile
// subtitle file does exactly that), so they run as one-pass scanners below. The table test holds each
// scanner to its compiled pattern.
namespace subtitle_patterns {

enum class Id {
  srtTiming,
  vttTiming,
  assTime,
  blockSeparator,
  braceBlock,
  markupTag,
  assLineBreak,
  cjkChar,
  wordChar,
  letter,
  whiteSpaceRun,
  soundDescription,
  openBracketTail,
  openAsteriskTail,
  strayBracket,
  punctuationOnly,
  languageSplit,
  slugRun,
  slugTrim,
  pathSeparator,
  windowFileName,
  fileNameLanguagePart,
};

struct Entry {
  Id id;
  const char *name;
  patterns::EcmaPattern source;
};

// Every pattern with its ECMAScript source, in the order of Id.
const std::vector<Entry> &all();
// The compiled form, built once per process.
const QRegularExpression &compiled(Id id);

}  // namespace subtitle_patterns

// Character classes, each the class of the pattern of the same name, over one UTF-16 code unit (a
// character outside the Basic Multilingual Plane matches none of them).
bool isEcmaSpace(char16_t c);
bool isCjkChar(char16_t c);
bool isWordChar(char16_t c);
bool isSubtitleLetter(char16_t c);
bool isStrayBracket(char16_t c);

// ECMAScript's trim: white space (the \s set) removed from both ends.
QString ecmaTrimmed(QStringView text);
// Every white-space run replaced by one space.
QString collapseWhiteSpace(QStringView text);

// One-pass removals, each equal to replacing every match of its pattern.
QString removeBraceBlocks(QStringView text);         // braceBlock → ""
QString removeMarkupTags(QStringView text);          // markupTag → ""
QString replaceSoundDescriptions(QStringView text);  // soundDescription → " "
QString replaceOpenBracketTail(QStringView text);    // openBracketTail → " "
QString replaceOpenAsteriskTail(QStringView text);   // openAsteriskTail → " "
QString replaceStrayBrackets(QStringView text);      // strayBracket → " "
bool isPunctuationOnly(QStringView text);            // punctuationOnly matches
QString replaceAssLineBreaks(QStringView text);      // assLineBreak → "\n"

}  // namespace ovra
