/*
 * Holds the text patterns used for subtitles and hand-written scanners that do the work of several
 * of them. The patterns sit in one table, compiled together at first use and then looked up by Id.
 * The scanners classify single UTF-16 units or build a cleaned copy of a text in a forward pass;
 * those that remove delimited spans share ForwardFinder, which keeps unclosed openers from causing
 * repeated scans. A scanner and its table entry describe the same rule, so a change to one has to
 * be carried over to the other.
 */
#include "app/subtitles/domain/subtitle_patterns.h"

#include <array>

namespace ovra {

namespace subtitle_patterns {

const std::vector<Entry> &all() {
  // compiled() uses the Id's number as the position in this list, so the entries must stand in the
  // order of the enum. An entry inserted elsewhere would hand callers the wrong expression.
  static const std::vector<Entry> entries{
      {Id::srtTiming,
       "srtTiming",
       {QStringLiteral(R"((\d{1,2}):(\d{2}):(\d{2})[,.](\d{1,3})\s*-->\s*(\d{1,2}):(\d{2}):(\d{2})[,.](\d{1,3}))")}},
      {Id::vttTiming,
       "vttTiming",
       {QStringLiteral(
           R"((?:(\d{1,2}):)?(\d{2}):(\d{2})[.,](\d{1,3})\s*-->\s*(?:(\d{1,2}):)?(\d{2}):(\d{2})[.,](\d{1,3}))")}},
      {Id::assTime, "assTime", {QStringLiteral(R"(^(\d+):(\d{1,2}):(\d{1,2})[.:](\d{1,2})$)")}},
      {Id::blockSeparator, "blockSeparator", {QStringLiteral(R"(\n{2,})")}},
      {Id::braceBlock, "braceBlock", {QStringLiteral(R"(\{[^}]*\})")}},
      {Id::markupTag, "markupTag", {QStringLiteral(R"(</?[a-zA-Z][^>]*>)")}},
      {Id::assLineBreak, "assLineBreak", {QStringLiteral(R"(\\[Nn])")}},
      {Id::cjkChar, "cjkChar", {QStringLiteral(R"([\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uAC00-\uD7AF])")}},
      {Id::wordChar, "wordChar", {QStringLiteral(R"([0-9A-Za-z\u00C0-\u024F\u0400-\u04FF])")}},
      {Id::letter,
       "letter",
       {QStringLiteral(R"([A-Za-z\u00C0-\u024F\u0400-\u04FF\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uAC00-\uD7AF])")}},
      {Id::whiteSpaceRun, "whiteSpaceRun", {QStringLiteral(R"(\s+)")}},
      {Id::soundDescription,
       "soundDescription",
       {QStringLiteral(R"(\[[^\]]*\]|\([^)]*\)|（[^）]*）|【[^】]*】|\*[^*]*\*)")}},
      {Id::openBracketTail, "openBracketTail", {QStringLiteral(R"([\[\(（【][^\]\)）】]*$)")}},
      {Id::openAsteriskTail, "openAsteriskTail", {QStringLiteral(R"((?:^|\s)\*[^*]*$)")}},
      {Id::strayBracket, "strayBracket", {QStringLiteral(R"([\[\]（）()【】])")}},
      {Id::punctuationOnly,
       "punctuationOnly",
       {QStringLiteral(R"(^[\s.,!?;:，。！？；：、…\-–—'"“”‘’()\[\]{}（）【】]+$)")}},
      {Id::languageSplit, "languageSplit", {QStringLiteral(R"([-_])")}},
      {Id::slugRun, "slugRun", {QStringLiteral(R"([^a-z0-9.\-]+)")}},
      {Id::slugTrim, "slugTrim", {QStringLiteral(R"(^-+|-+$)")}},
      {Id::pathSeparator, "pathSeparator", {QStringLiteral(R"([\\/])")}},
      {Id::windowFileName, "windowFileName", {QStringLiteral(R"(^w\d+\.json$)")}},
      {Id::fileNameLanguagePart, "fileNameLanguagePart", {QStringLiteral(R"([&+])")}},
  };
  return entries;
}

const QRegularExpression &compiled(Id id) {
  // Initialized once, at the first call, and the language makes that initialization thread-safe.
  // The vector is not changed afterwards, so returned references stay valid while the program
  // runs.
  static const std::vector<QRegularExpression> regexes = [] {
    std::vector<QRegularExpression> out;
    for (const Entry &entry : all()) {
      out.push_back(patterns::compileEcma(entry.source));
    }
    return out;
  }();
  return regexes[static_cast<size_t>(id)];
}

}  // namespace subtitle_patterns

bool isEcmaSpace(char16_t c) {
  switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    // The byte-order mark counts as white space, so trimming removes it from either end of a text.
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Works on single UTF-16 units. Ideographs stored as surrogate pairs fall outside these ranges and
// give false.
bool isCjkChar(char16_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

bool isWordChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0400 && c <= 0x04FF);
}

bool isSubtitleLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x024F) ||
         (c >= 0x0400 && c <= 0x04FF) || isCjkChar(c);
}

bool isStrayBracket(char16_t c) {
  switch (c) {
    case u'[':
    case u']':
    case u'（':
    case u'）':
    case u'(':
    case u')':
    case u'【':
    case u'】':
      return true;
    default:
      return false;
  }
}

// Text made of white space alone gives an empty string; the second loop stops at `begin`, so the
// length cannot become negative.
QString ecmaTrimmed(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isEcmaSpace(text[begin].unicode())) {
    ++begin;
  }
  while (end > begin && isEcmaSpace(text[end - 1].unicode())) {
    --end;
  }
  return text.mid(begin, end - begin).toString();
}

QString collapseWhiteSpace(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool inRun = false;
  for (QChar c : text) {
    if (isEcmaSpace(c.unicode())) {
      if (!inRun) {
        out += u' ';
      }
      // Only the first character of a run writes a space. Runs at the ends are kept as one space
      // rather than trimmed: " a \n b" becomes " a b".
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

namespace {

// Finds the next occurrence of one character strictly after a position, for positions that only grow:
// the cursor never moves back, so all lookups together scan the text once.
class ForwardFinder {
 public:
  // The finder keeps a view, so the text must outlive it.
  ForwardFinder(QStringView text, char16_t target) : text_(text), target_(target) {}

  // The index of the first target after `after`, or -1.
  qsizetype nextAfter(qsizetype after) {
    // Positions only grow, so a target not found once cannot turn up later. Without this flag a
    // text full of unclosed openers would be scanned to its end for each of them.
    if (exhausted_) {
      return -1;
    }
    // A target found earlier that still lies ahead is also the answer for this position.
    if (found_ > after) {
      return found_;
    }
    qsizetype i = std::max(found_ + 1, after + 1);
    while (i < text_.size() && text_[i].unicode() != target_) {
      ++i;
    }
    if (i >= text_.size()) {
      exhausted_ = true;
      return -1;
    }
    found_ = i;
    return found_;
  }

 private:
  QStringView text_;
  char16_t target_;
  qsizetype found_ = -1;
  bool exhausted_ = false;
};

struct Delimiters {
  char16_t open;
  char16_t close;
};

// Replaces every leftmost match of the alternation open₁[^close₁]*close₁ | open₂… by `replacement`.
QString replaceDelimited(QStringView text, const Delimiters *alternatives, size_t count, QStringView replacement) {
  // Each alternative has its own finder because each looks for a different closer and remembers
  // its own position.
  std::vector<ForwardFinder> finders;
  finders.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    finders.emplace_back(text, alternatives[k].close);
  }
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t c = text[i].unicode();
    qsizetype matchEnd = -1;
    for (size_t k = 0; k < count && matchEnd < 0; ++k) {
      if (c == alternatives[k].open) {
        // The search starts after the opener itself, which matters for "*", where opener and
        // closer are the same character: in "*x*" the match ends at the second one.
        matchEnd = finders[k].nextAfter(i);
      }
    }
    if (matchEnd >= 0) {
      out += replacement;
      // Continues behind the closer, so nested openers are swallowed with the span: "{a{b}c"
      // leaves "c". An opener without a closer is copied like ordinary text.
      i = matchEnd + 1;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

QString removeBraceBlocks(QStringView text) {
  static constexpr Delimiters braces[] = {{u'{', u'}'}};
  return replaceDelimited(text, braces, 1, {});
}

QString removeMarkupTags(QStringView text) {
  ForwardFinder closer(text, u'>');
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] == u'<') {
      // A letter must follow "<" or "</" for this to be a tag. "<i>" and "</i>" are removed, while
      // "<3" and "a < b" stay, as does a tag that is never closed.
      qsizetype letter = i + 1;
      if (letter < text.size() && text[letter] == u'/') {
        ++letter;
      }
      if (letter < text.size() && isAsciiLetter(text[letter].unicode())) {
        const qsizetype end = closer.nextAfter(letter);
        if (end >= 0) {
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

QString replaceSoundDescriptions(QStringView text) {
  static constexpr Delimiters groups[] = {{u'[', u']'}, {u'(', u')'}, {u'（', u'）'}, {u'【', u'】'}, {u'*', u'*'}};
  // A space takes the place of the group so that the words around it do not run together:
  // "Hi[door]there" becomes "Hi there".
  return replaceDelimited(text, groups, std::size(groups), u" ");
}

QString replaceOpenBracketTail(QStringView text) {
  // The match is the first opener after the last closer of any kind; it runs to the end.
  qsizetype from = 0;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    const char16_t c = text[i].unicode();
    if (c == u']' || c == u')' || c == u'）' || c == u'】') {
      from = i + 1;
      break;
    }
  }
  // In "a) b [c" the search begins after ")", finds "[" and returns "a) b " plus one space. An
  // opener before the last closer is left alone.
  for (qsizetype i = from; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == u'[' || c == u'(' || c == u'（' || c == u'【') {
      return text.left(i).toString() + u' ';
    }
  }
  return text.toString();
}

QString replaceOpenAsteriskTail(QStringView text) {
  // Only the last asterisk has no asterisk after it; it must open the text or follow white space.
  const qsizetype star = text.lastIndexOf(u'*');
  if (star < 0) {
    return text.toString();
  }
  if (star == 0) {
    return QStringLiteral(" ");
  }
  if (isEcmaSpace(text[star - 1].unicode())) {
    // The white space before the asterisk belongs to the match, so one space replaces both: "Hi
    // *sigh" becomes "Hi ".
    return text.left(star - 1).toString() + u' ';
  }
  return text.toString();
}

QString replaceStrayBrackets(QStringView text) {
  QString out = text.toString();
  // Each bracket is exchanged for one space in place, so the length and the positions of the other
  // characters do not change.
  for (QChar &c : out) {
    if (isStrayBracket(c.unicode())) {
      c = u' ';
    }
  }
  return out;
}

bool isPunctuationOnly(QStringView text) {
  static const QString extra = QStringLiteral(".,!?;:，。！？；：、…-–—'\"“”‘’()[]{}（）【】");
  // Empty text is not punctuation, as the pattern asks for at least one character. White space
  // alone does count.
  if (text.isEmpty()) {
    return false;
  }
  for (QChar c : text) {
    if (!isEcmaSpace(c.unicode()) && !extra.contains(c)) {
      return false;
    }
  }
  return true;
}

QString replaceAssLineBreaks(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The escape is two characters long, so the second is skipped. A backslash at the very end or
    // before another letter is copied, which leaves "\h" for parseAss to replace.
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'N' || text[i + 1] == u'n')) {
      out += u'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ovra
