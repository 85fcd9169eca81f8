/*
 * Cleans recognised lines, decides which language a window or a whole run speaks, and derives
 * subtitle file names and cache keys. Language votes build on the cleaning: chunkLanguage cleans
 * each segment before counting it, and majorityLanguage gives each window one vote through
 * chunkLanguage. The cleaner in turn relies on the tokenizer to tell real words from noise. The
 * functions share no changing state, so each result depends on its arguments alone.
 */
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include "app/subtitles/domain/subtitle_patterns.h"

#include <algorithm>
#include <map>

namespace ovra {

namespace {

// Each code point of a text once: a valid surrogate pair is one code point, a lone half stands alone.
template <class F>
void forEachCodePoint(QStringView text, F &&visit) {
  // A valid pair is visited once as a two-unit view and the index skips its second half; a lone
  // half is visited by its own value.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      visit(text.mid(i, 2), QChar::surrogateToUcs4(c, text[i + 1]));
      ++i;
    } else {
      visit(text.mid(i, 1), char32_t(c.unicode()));
    }
  }
}

// The range check must come before the narrowing: U+24E00 cut to 16 bits would be tested as
// U+4E00, a different character.
bool isBmpCjk(char32_t cp) { return cp <= 0xFFFF && isCjkChar(char16_t(cp)); }
bool isBmpWordChar(char32_t cp) { return cp <= 0xFFFF && isWordChar(char16_t(cp)); }

int letterCount(QStringView text) {
  int n = 0;
  for (QChar c : text) {
    if (isSubtitleLetter(c.unicode())) {
      ++n;
    }
  }
  return n;
}

QString trimmedLower(const QString &text) { return ecmaTrimmed(text).toLower(); }

}  // namespace

std::optional<QString> normalizeAsrLanguage(const std::optional<QString> &code) {
  if (!code) {
    return std::nullopt;
  }
  const QString text = trimmedLower(*code);
  if (text.isEmpty()) {
    return std::nullopt;
  }
  qsizetype cut = 0;
  while (cut < text.size() && text[cut] != u'-' && text[cut] != u'_') {
    ++cut;
  }
  // Only the part before the first separator is looked up. A code that begins with one, such as
  // "-en", leaves an empty base and gives none.
  const QString base = text.left(cut);
  static const std::map<QString, QString> table{
      {QStringLiteral("eng"), QStringLiteral("en")}, {QStringLiteral("en"), QStringLiteral("en")},
      {QStringLiteral("jpn"), QStringLiteral("ja")}, {QStringLiteral("ja"), QStringLiteral("ja")},
      {QStringLiteral("kor"), QStringLiteral("ko")}, {QStringLiteral("ko"), QStringLiteral("ko")},
      {QStringLiteral("rus"), QStringLiteral("ru")}, {QStringLiteral("ru"), QStringLiteral("ru")},
      {QStringLiteral("chi"), QStringLiteral("zh")}, {QStringLiteral("zho"), QStringLiteral("zh")},
      {QStringLiteral("zh"), QStringLiteral("zh")},  {QStringLiteral("cmn"), QStringLiteral("zh")},
  };
  const auto it = table.find(base);
  if (it == table.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<QString> chunkLanguage(const QList<AsrSegment> &segments) {
  struct Tally {
    QString code;
    int votes = 0;
    qint64 speechMs = 0;
  };
  std::vector<Tally> tallies;  // first-insertion order
  for (const AsrSegment &segment : segments) {
    // A code outside the table still votes, under its own trimmed lower-case text. Subtags are not
    // cut in that case, so "fr-FR" and "fr" are tallied apart.
    QString code = normalizeAsrLanguage(segment.lang).value_or(trimmedLower(segment.lang));
    if (code.isEmpty()) {
      continue;
    }
    const QString text = cleanSubtitleLine(segment.text);
    // Lines that clean to nothing or hold fewer than five letters say little about the language
    // and cast no vote.
    if (text.isEmpty() || letterCount(text) < 5) {
      continue;
    }
    auto it = std::find_if(tallies.begin(), tallies.end(), [&](const Tally &t) { return t.code == code; });
    if (it == tallies.end()) {
      tallies.push_back(Tally{code, 0, 0});
      // Adding to the vector can move its elements, so the iterator is taken again.
      it = tallies.end() - 1;
    }
    it->votes += 1;
    // Each end is cut to a whole unit before subtracting: counts 1999 and 2001 become 1 and 2 and
    // add 1. A segment whose end is not after its start keeps its vote but adds no speech.
    const qint64 startMs = segment.start.count() / 1000;
    const qint64 endMs = segment.end.count() / 1000;
    if (endMs > startMs) {
      it->speechMs += endMs - startMs;
    }
  }
  if (tallies.empty()) {
    return std::nullopt;
  }
  const Tally *best = &tallies.front();
  for (const Tally &t : tallies) {
    // Both comparisons are strict, so on equal votes and equal speech the earlier tally stays.
    if (t.votes > best->votes || (t.votes == best->votes && t.speechMs > best->speechMs)) {
      best = &t;
    }
  }
  return best->code;
}

QString languageWithMostSpeech(const SpeechByLanguage &speech) {
  QString choice;
  qint64 most = 0;
  for (const auto &[code, ms] : speech) {
    // The second condition lets a code with zero milliseconds be chosen while nothing else is: ja
    // 0, en 0 gives ja, and ja 0, en 5 gives en.
    if (ms > most || (ms == most && choice.isEmpty())) {
      choice = code;
      most = ms;
    }
  }
  return choice;
}

QString majorityLanguage(const QList<QList<AsrSegment>> &windows, const SpeechByLanguage &speechByLanguage) {
  std::map<QString, int> votes;  // ordered by code units, which is the tie-break order
  for (const QList<AsrSegment> &window : windows) {
    if (const auto code = chunkLanguage(window)) {
      votes[*code] += 1;
    }
  }
  // Speech time decides only when no window voted; a single vote outweighs any amount of it.
  if (votes.empty()) {
    return languageWithMostSpeech(speechByLanguage);
  }
  QString best;
  int most = 0;
  for (const auto &[code, count] : votes) {
    // The map runs in code order and only a higher count replaces the choice, so en 2, ja 2 gives
    // en.
    if (count > most) {
      best = code;
      most = count;
    }
  }
  return best;
}

QStringList tokenizeSubtitleWords(QStringView text) {
  QStringList words;
  QString current;
  const auto close = [&] {
    if (!current.isEmpty()) {
      words.append(current.toLower());
      current.clear();
    }
  };
  // A CJK character ends the word being built and stands alone; any other non-word character just
  // ends it. "Hi中文2x" gives hi, 中, 文, 2x.
  forEachCodePoint(text, [&](QStringView unit, char32_t cp) {
    if (isBmpCjk(cp)) {
      close();
      words.append(unit.toString());
    } else if (isBmpWordChar(cp)) {
      current += unit;
    } else {
      close();
    }
  });
  close();
  return words;
}

QString cleanSubtitleLine(QStringView text) {
  QString line = ecmaTrimmed(collapseWhiteSpace(text));
  line.remove(QChar(u'♪'));
  if (line.isEmpty()) {
    return {};
  }
  // Whole descriptions go first, then unclosed tails, then leftover brackets. Replacing stray
  // brackets earlier would remove the marks the first steps search for and leave the described
  // text in the line. The spaces put in are collapsed afterwards.
  line = replaceSoundDescriptions(line);
  line = replaceOpenBracketTail(line);
  line = replaceOpenAsteriskTail(line);
  line = ecmaTrimmed(collapseWhiteSpace(replaceStrayBrackets(line)));
  if (line.isEmpty() || isPunctuationOnly(line)) {
    return {};
  }
  const QStringList words = tokenizeSubtitleWords(line);
  const bool hasRealWord = std::any_of(words.begin(), words.end(), [](const QString &w) {
    // A single CJK character counts as a word, but a single Latin letter or digit does not, so "a
    // b" is dropped.
    return (w.size() == 1 && isCjkChar(w[0].unicode())) || w.size() >= 2;
  });
  if (!hasRealWord) {
    return {};
  }
  // Every word must be filler for the line to go: "Wow, well" is dropped, "oh wow" stays. The list
  // cannot be empty here, since a real word was just found.
  const bool onlyFiller =
      std::all_of(words.begin(), words.end(), [](const QString &w) { return w == u"wow" || w == u"well"; });
  if (onlyFiller) {
    return {};
  }
  return line;
}

QString zhSrtFileName(const QString &videoPath) {
  const qsizetype separator = std::max(videoPath.lastIndexOf(u'/'), videoPath.lastIndexOf(u'\\'));
  QString name = videoPath.mid(separator + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  // A leading dot is not taken as an extension: ".mkv" gives ".mkv.zh.srt", while "a.b.mkv" gives
  // "a.b.zh.srt".
  if (dot > 0) {
    name.truncate(dot);
  }
  return name + QStringLiteral(".zh.srt");
}

QString zhSrtPathBesideVideo(const QString &videoPath) {
  const qsizetype separator = std::max(videoPath.lastIndexOf(u'/'), videoPath.lastIndexOf(u'\\'));
  // Without a separator the position is -1, so the directory part is empty and only the file name
  // is returned.
  return videoPath.left(separator + 1) + zhSrtFileName(videoPath);
}

QString cacheKeySlugUntrimmed(QStringView text) {
  const QString lower = text.toString().toLower();
  QString out;
  out.reserve(lower.size());
  bool inRun = false;
  for (QChar c : lower) {
    const char16_t u = c.unicode();
    // A hyphen in the text is kept as it is and ends the current run, so it does not merge with
    // replaced neighbours: "a - b" becomes "a---b".
    const bool keep = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-';
    if (keep) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += u'-';
      inRun = true;
    }
  }
  return out;
}

QString cacheKeySlug(QStringView text) {
  const QString slug = cacheKeySlugUntrimmed(text);
  qsizetype begin = 0;
  qsizetype end = slug.size();
  // "[A] b" arrives as "-a-b" and leaves as "a-b"; a text with nothing but hyphens gives the empty
  // slug.
  while (begin < end && slug[begin] == u'-') {
    ++begin;
  }
  while (end > begin && slug[end - 1] == u'-') {
    --end;
  }
  return slug.mid(begin, end - begin);
}

bool isWindowFileName(const QString &fileName) {
  return subtitle_patterns::compiled(subtitle_patterns::Id::windowFileName).match(fileName).hasMatch();
}

}  // namespace ovra
