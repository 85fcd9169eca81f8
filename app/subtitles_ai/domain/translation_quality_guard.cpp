/*
 * Judges machine translations of subtitle cues against their source and decides whether each is
 * kept, shortened or removed. translateWithRetry runs first: it translates all cues, then sends
 * those that fail TranslationQualityGuard::check through the translator once more. It does not
 * judge the second answers. applyToCues does so for a finished list, calling applyToCue for each
 * cue, which runs the same check and then enforces a length limit. Lengths and cuts count code
 * points, so a surrogate pair is never split, and all thresholds come from TranslationGuardConfig.
 */
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include "app/subtitles/domain/subtitle_patterns.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

bool isGuardSymbol(char16_t c) {
  static const QString symbols = QStringLiteral(".,!?;:，。！？；：、…-–—'\"“”‘’()[]{}（）【】~^*#·♪/\\");
  return symbols.contains(QChar(c));
}

bool isBreakChar(char32_t c) {
  static const std::u32string breaks = U"，。！？；：、,.!?;:…";
  return breaks.find(c) != std::u32string::npos;
}

// Tests single UTF-16 units against the main CJK ideograph block and Extension A. Ideographs
// outside the basic plane are surrogate pairs and do not count.
bool isChineseUnit(char16_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

std::u32string codePoints(QStringView text) {
  std::u32string out;
  out.reserve(size_t(text.size()));
  for (char32_t c : text.toUcs4()) {
    out.push_back(c);
  }
  return out;
}

QString fromCodePoints(const std::u32string &cps, size_t count) {
  return QString::fromUcs4(cps.data(), qsizetype(count));
}

QString removeSymbols(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (!isGuardSymbol(c.unicode())) {
      out.append(c);
    }
  }
  return out;
}

// Removes closed groups in [], (), （） and 【】, scanning left to right as a global regex replace would.
QString removeBracketGroups(QStringView text) {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t c = text[i].unicode();
    char16_t closer = 0;
    switch (c) {
      case u'[':
        closer = u']';
        break;
      case u'(':
        closer = u')';
        break;
      case u'（':
        closer = u'）';
        break;
      case u'【':
        closer = u'】';
        break;
      default:
        break;
    }
    if (closer != 0) {
      const qsizetype end = text.indexOf(QChar(closer), i + 1);
      if (end >= 0) {
        i = end + 1;
        continue;
      }
    }
    out.append(text[i]);
    ++i;
  }
  return out;
}

bool hasStrayBracket(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return isStrayBracket(c.unicode()); });
}

bool isEdgeSymbol(char16_t c) { return isGuardSymbol(c) || isEcmaSpace(c); }

}  // namespace

QString toString(TranslationQualityIssue issue) {
  // Indexed by the enum's integer value, so the names must follow the order in which the
  // enumerators are declared.
  static const char *names[] = {"empty", "symbolsOnly", "strayMarkers", "sameAsSource", "notChinese", "repeated"};
  return QStringLiteral("TranslationQualityIssue.") + QLatin1String(names[int(issue)]);
}

TranslationGuardConfig TranslationGuardConfig::fromConfig(const RemoteConfig &config) {
  // A default-constructed config supplies the fallbacks, so a missing or out-of-range remote value
  // leaves that one setting at its built-in default.
  TranslationGuardConfig d;
  auto positive = [&](const char *key, double fallback) {
    const double v = config.getDouble(QString::fromLatin1(key), fallback);
    return std::isfinite(v) && v > 0 ? v : fallback;
  };
  // A share of the whole, so only values above 0 and up to 1 are accepted; 1.5 falls back.
  auto ratio = [&](const char *key, double fallback) {
    const double v = config.getDouble(QString::fromLatin1(key), fallback);
    return std::isfinite(v) && v > 0 && v <= 1 ? v : fallback;
  };
  auto count = [&](const char *key, int fallback) {
    const qint64 v = config.getInt(QString::fromLatin1(key), fallback);
    return v > 0 && v <= std::numeric_limits<int>::max() ? int(v) : fallback;
  };
  TranslationGuardConfig c;
  c.maxRatio = positive("subtitle.translate.guard.maxRatio", d.maxRatio);
  c.maxChars = count("subtitle.translate.guard.maxChars", d.maxChars);
  c.repeatRatio = ratio("subtitle.translate.guard.repeatRatio", d.repeatRatio);
  c.strictRatio = positive("subtitle.translate.guard.strictRatio", d.strictRatio);
  c.strictMaxChars = count("subtitle.translate.guard.strictMaxChars", d.strictMaxChars);
  c.coverageMinRatio = ratio("subtitle.translate.coverageMinRatio", d.coverageMinRatio);
  return c;
}

bool containsChinese(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return isChineseUnit(c.unicode()); });
}

bool hasChineseTranslation(const QList<SubtitleCue> &cues) {
  return std::any_of(cues.begin(), cues.end(), [](const SubtitleCue &c) {
    return c.translation && containsChinese(ecmaTrimmed(*c.translation));
  });
}

// Joins the non-blank lines of a cue with single spaces, so a line break in the source does not
// affect length or comparison.
QString cueSourceText(const SubtitleCue &cue) {
  QStringList lines;
  for (QStringView line : QStringView(cue.text).split(u'\n')) {
    const QString t = ecmaTrimmed(line);
    if (!t.isEmpty()) {
      lines << t;
    }
  }
  return lines.join(QLatin1Char(' '));
}

int visibleLength(QStringView text) {
  const QString collapsed = collapseWhiteSpace(ecmaTrimmed(text));
  return int(collapsed.toUcs4().size());
}

// Strips case, spacing and outer punctuation, but keeps punctuation inside: "- Hello, World!"
// becomes "hello, world". Text made only of symbols becomes empty.
QString normalizeForCompare(QStringView text) {
  const QString lowered = collapseWhiteSpace(text.toString().toLower());
  qsizetype begin = 0;
  qsizetype end = lowered.size();
  while (begin < end && isEdgeSymbol(lowered[begin].unicode())) {
    ++begin;
  }
  while (end > begin && isEdgeSymbol(lowered[end - 1].unicode())) {
    --end;
  }
  return ecmaTrimmed(QStringView(lowered).mid(begin, end - begin));
}

bool isRepetitive(QStringView text, double ratio) {
  const QStringList words = tokenizeSubtitleWords(text);
  if (words.isEmpty()) {
    // Without words there is nothing to repeat, and the division below would have a zero divisor.
    return false;
  }
  QHash<QString, int> counts;
  int top = 0;
  for (const QString &w : words) {
    top = std::max(top, ++counts[w]);
  }
  // The share of the most frequent word must exceed the ratio. Counts of 3 and 1 among four words
  // give 0.75, which is repetitive at 0.7 but not at 0.75.
  return double(top) / double(words.size()) > ratio;
}

// Looks for repetition first by words and then by blocks of characters, because repeated Chinese
// text need not show up as repeated words. Below four words or four code points the respective
// test is skipped, so short exclamations pass.
bool translationRepeats(QStringView text, double ratio) {
  if (tokenizeSubtitleWords(text).size() >= 4 && isRepetitive(text, ratio)) {
    return true;
  }
  const std::u32string cps = codePoints(text);
  const size_t n = cps.size();
  if (n < 4) {
    return false;
  }
  size_t best = 0;
  // j is the block length and l the offset of the first block, so a repetition is found wherever
  // it starts. A block may be at most a third of the text, leaving room for three copies. In
  // "ABABABX" (n = 7), j = 2 and l = 0 find three equal blocks, so best is 6 and the share 6/7,
  // about 0.86.
  for (size_t j = 1; 3 * j <= n; ++j) {
    for (size_t l = 0; l < j; ++l) {
      size_t run = 1;
      for (size_t pos = l + j; pos + j <= n; pos += j) {
        if (std::equal(cps.begin() + qsizetype(pos - j), cps.begin() + qsizetype(pos), cps.begin() + qsizetype(pos))) {
          ++run;
          best = std::max(best, j * run);
        } else {
          // Only adjacent copies count, so a differing block starts a new run.
          run = 1;
        }
      }
    }
  }
  return double(best) / double(n) > ratio;
}

// Cuts after the last break mark within the first limit code points, or exactly at the limit when
// there is none. With limit 6, "你好，世界真的很大" is cut after the comma and gives "你好，…". The ellipsis
// is added on top of the limit.
QString truncateTranslation(QStringView text, int limit) {
  const std::u32string cps = codePoints(text);
  size_t e = std::min(size_t(std::max(limit, 0)), cps.size());
  // The decrement inside the condition lets the unsigned index reach 0 without wrapping around.
  for (size_t j = e; j-- > 0;) {
    if (isBreakChar(cps[j])) {
      e = j + 1;
      break;
    }
  }
  QString head = fromCodePoints(cps, e);
  qsizetype keep = head.size();
  while (keep > 0 && isEcmaSpace(head[keep - 1].unicode())) {
    --keep;
  }
  head.truncate(keep);
  return head + QStringLiteral("…");
}

// Returns the first issue found, so the order decides the report: an untranslated English line is
// sameAsSource rather than notChinese. No result means the translation is acceptable; its length
// is not judged here.
std::optional<TranslationQualityIssue> TranslationQualityGuard::check(const QString &source,
                                                                      const std::optional<QString> &translation,
                                                                      const TranslationGuardConfig &config) {
  const QString t = translation ? ecmaTrimmed(*translation) : QString();
  if (t.isEmpty()) {
    return TranslationQualityIssue::empty;
  }
  if (ecmaTrimmed(removeSymbols(t)).isEmpty()) {
    return TranslationQualityIssue::symbolsOnly;
  }
  if (hasStrayBracket(removeBracketGroups(t))) {
    return TranslationQualityIssue::strayMarkers;
  }
  const QString ns = normalizeForCompare(source);
  // A source made only of symbols normalises to nothing and cannot count as copied.
  if (!ns.isEmpty() && ns == normalizeForCompare(t)) {
    return TranslationQualityIssue::sameAsSource;
  }
  if (!containsChinese(t)) {
    return TranslationQualityIssue::notChinese;
  }
  // A source that repeats itself, such as a chant, may have a translation that does too.
  if (!isRepetitive(source, config.repeatRatio) && translationRepeats(t, config.repeatRatio)) {
    return TranslationQualityIssue::repeated;
  }
  return std::nullopt;
}

GuardedCue TranslationQualityGuard::applyToCue(const SubtitleCue &cue, const TranslationGuardConfig &config) {
  const QString t = cue.translation ? ecmaTrimmed(*cue.translation) : QString();
  if (t.isEmpty()) {
    return {cue, true, false};
  }
  SubtitleCue stripped = cue;
  // The rejected translation is removed but the cue stays, so the source text and timing remain
  // available.
  stripped.translation.reset();
  const QString source = cueSourceText(cue);
  if (check(source, t, config)) {
    return {stripped, true, false};
  }
  const int n = visibleLength(source);
  int limit = 0;
  // The limit grows with the source but is capped. With 10 visible characters and a maxRatio of
  // 2.5 it is the smaller of 25 and maxChars. A repetitive source uses the strict pair instead,
  // and a source without visible text leaves only the cap.
  if (isRepetitive(source, config.repeatRatio)) {
    limit = n > 0 ? std::min(int(std::floor(n * config.strictRatio)), config.strictMaxChars) : config.strictMaxChars;
  } else {
    limit = n > 0 ? std::min(int(std::floor(n * config.maxRatio)), config.maxChars) : config.maxChars;
  }
  if (visibleLength(t) <= limit) {
    return {cue, false, false};
  }
  // Rounding down can give a limit of 0, for example 1 character at a ratio of 0.5, so at least
  // one code point is kept.
  const QString shortened = truncateTranslation(t, std::max(limit, 1));
  // Cutting can drop the only Chinese part or separate a bracket from its partner, so the
  // shortened text has to pass the check again.
  if (check(source, shortened, config)) {
    return {stripped, true, false};
  }
  SubtitleCue cut = cue;
  cut.translation = shortened;
  return {cut, false, true};
}

TranslationQualityStats TranslationQualityGuard::applyToCues(const QList<SubtitleCue> &cues,
                                                             const TranslationGuardConfig &config) {
  TranslationQualityStats stats;
  stats.total = int(cues.size());
  stats.cues.reserve(cues.size());
  for (const SubtitleCue &cue : cues) {
    GuardedCue g = applyToCue(cue, config);
    stats.dropped += g.dropped ? 1 : 0;
    stats.truncated += g.truncated ? 1 : 0;
    // Counts cues that still hold Chinese after the guard, so shortened ones are included and
    // dropped ones are not.
    if (g.cue.translation && containsChinese(ecmaTrimmed(*g.cue.translation))) {
      ++stats.translated;
    }
    stats.cues.append(std::move(g.cue));
  }
  return stats;
}

QCoro::Task<QList<SubtitleCue>> translateWithRetry(CueTranslatePass translate, QList<SubtitleCue> cues,
                                                   TranslationGuardConfig config, const AppLogger *logger,
                                                   TranslateProgressFn progress) {
  auto firstPass = translate(cues, progress);
  QList<SubtitleCue> translated = co_await std::move(firstPass);
  // With a different number of results the cues can no longer be paired by index, so the first
  // answer is returned as it is.
  if (cues.isEmpty() || translated.size() != cues.size()) {
    co_return translated;
  }
  QList<qsizetype> failed;
  for (qsizetype j = 0; j < cues.size(); ++j) {
    const auto issue = TranslationQualityGuard::check(cueSourceText(cues[j]), translated[j].translation, config);
    if (issue) {
      failed.append(j);
    }
  }
  if (failed.isEmpty()) {
    co_return translated;
  }
  if (logger != nullptr) {
    logger->info(QStringLiteral("subtitle translate quality retry"),
                 {{"failed", failed.size()}, {"total", cues.size()}});
  }
  QList<SubtitleCue> again;
  again.reserve(failed.size());
  for (qsizetype j : failed) {
    again.append(cues[j]);
  }
  // The second pass gets an empty progress function, so a caller's progress does not start again
  // for the few repeated cues.
  auto secondPass = translate(again, TranslateProgressFn());
  const QList<SubtitleCue> retried = co_await std::move(secondPass);
  // A retry of the wrong length cannot be matched to its cues, and the first results stand.
  if (retried.size() != failed.size()) {
    co_return translated;
  }
  for (qsizetype k = 0; k < failed.size(); ++k) {
    // failed maps retry positions back to the full list: with failed = {2, 5}, retried[1] goes to
    // cue 5. Only the translation is taken over, and it replaces the first one even if it is no
    // better.
    translated[failed[k]].translation = retried[k].translation;
  }
  co_return translated;
}

}  // namespace ovra
