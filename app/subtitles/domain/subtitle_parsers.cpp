/*
 * Turns the text of a subtitle file into cues with start, end and cleaned text, and can guess the
 * format and the language from content. parseSubtitleText picks a parser by format; each parser
 * first normalizes line ends, then works on views into that normalized string. SRT and WebVTT
 * share a path: splitBlocks cuts at blank lines and timedBlockCue reads one block. ASS is read
 * line by line, with the current section and column layout carried along. Times pass through
 * clockTime, which rejects values that overflow, and a cue that cannot be read is dropped without
 * ending the parse.
 */
#include "app/subtitles/domain/subtitle_parsers.h"

#include "app/subtitles/domain/subtitle_patterns.h"

#include <QRegularExpressionMatch>

#include <limits>

namespace ovra {

namespace {

using std::chrono::microseconds;
using subtitle_patterns::Id;

// Decimal digits as a number, however many leading zeros they carry; none when the value does not fit.
std::optional<qint64> digitsValue(QStringView digits) {
  // The characters are taken to be digits already, as the patterns ensure. "007" gives 7, and an
  // empty view gives 0, which timingTime relies on when WebVTT leaves out the hours.
  qint64 value = 0;
  for (QChar c : digits) {
    if (__builtin_mul_overflow(value, qint64(10), &value) ||
        __builtin_add_overflow(value, qint64(c.unicode() - u'0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// h:m:s plus milliseconds as microseconds; none when the sum does not fit.
std::optional<microseconds> clockTime(QStringView hours, QStringView minutes, QStringView seconds, qint64 millis) {
  const auto h = digitsValue(hours);
  const auto m = digitsValue(minutes);
  const auto s = digitsValue(seconds);
  if (!h || !m || !s) {
    return std::nullopt;
  }
  qint64 total = 0;
  qint64 part = 0;
  // The sum is built in milliseconds and scaled last, with each step checked. For 1:02:03 and 450
  // ms it is 3,600,000 + 120,000 + 3,000 + 450 = 3,723,450 ms, or 3,723,450,000 µs. Minutes and
  // seconds above 59 are not refused, they just add up.
  if (__builtin_mul_overflow(*h, qint64(3'600'000), &part) || __builtin_add_overflow(total, part, &total) ||
      __builtin_mul_overflow(*m, qint64(60'000), &part) || __builtin_add_overflow(total, part, &total) ||
      __builtin_mul_overflow(*s, qint64(1'000), &part) || __builtin_add_overflow(total, part, &total) ||
      __builtin_add_overflow(total, millis, &total) || __builtin_mul_overflow(total, qint64(1'000), &total)) {
    return std::nullopt;
  }
  return microseconds(total);
}

// The fraction right-padded with "0" to `places` and read as that many digits.
qint64 paddedFraction(QStringView fraction, int places) {
  // With three places "5" becomes 500 and "05" becomes 50, so the digits keep their decimal
  // weight. Digits beyond `places` are ignored.
  qint64 value = 0;
  for (int i = 0; i < places; ++i) {
    value = value * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
  }
  return value;
}

// Reads four consecutive groups: hours, minutes, seconds, fraction. Both timing patterns number
// them alike, the start at group 1 and the end at group 5, so groups added to either pattern must
// not shift these.
std::optional<microseconds> timingTime(const QRegularExpressionMatch &m, int firstGroup) {
  return clockTime(m.capturedView(firstGroup), m.capturedView(firstGroup + 1), m.capturedView(firstGroup + 2),
                   paddedFraction(m.capturedView(firstGroup + 3), 3));
}

std::optional<microseconds> assTime(QStringView field) {
  const QString trimmed = ecmaTrimmed(field);
  const QRegularExpressionMatch m = subtitle_patterns::compiled(Id::assTime).match(trimmed);
  if (!m.hasMatch()) {
    return std::nullopt;
  }
  // ASS fractions are hundredths, so two digits are read and multiplied by 10: ".5" gives 50 and
  // then 500 ms, ".05" gives 5 and then 50 ms.
  return clockTime(m.capturedView(1), m.capturedView(2), m.capturedView(3), paddedFraction(m.capturedView(4), 2) * 10);
}

// Splits at runs of two or more "\n", as the block separator does.
QList<QStringView> splitBlocks(QStringView text) {
  QList<QStringView> blocks;
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    // A single line end stays inside the block. The inner loop swallows the whole run, so three
    // blank lines separate blocks just as one does.
    if (text[i] == u'\n' && i + 1 < text.size() && text[i + 1] == u'\n') {
      blocks.append(text.mid(start, i - start));
      while (i < text.size() && text[i] == u'\n') {
        ++i;
      }
      start = i;
    } else {
      ++i;
    }
  }
  // The last block is added even when it is empty, so the result has at least one entry.
  blocks.append(text.mid(start));
  return blocks;
}

// Lines are joined before cleaning so that a brace block or tag running over a line end is still
// found. With no line left after the timing line the result is empty, and the caller drops the
// cue.
QString cleanCueText(const QList<QStringView> &lines, qsizetype from) {
  QString joined;
  for (qsizetype i = from; i < lines.size(); ++i) {
    if (i > from) {
      joined += u'\n';
    }
    joined += lines[i];
  }
  return ecmaTrimmed(removeMarkupTags(removeBraceBlocks(joined)));
}

// The SRT and WebVTT block reader: the timing line is the first or second line, the text follows it.
std::optional<SubtitleCue> timedBlockCue(const QList<QStringView> &lines, const QRegularExpression &timing) {
  // The first line may be a cue number or name, so the second is tried as well. An arrow further
  // down is cue text and must not be read as timing.
  for (qsizetype i = 0; i < std::min<qsizetype>(2, lines.size()); ++i) {
    const QRegularExpressionMatch m = timing.match(lines[i]);
    if (!m.hasMatch()) {
      continue;
    }
    const auto start = timingTime(m, 1);
    const auto end = timingTime(m, 5);
    // Once a timing line is found the block stands or falls with it; the next line is not tried.
    if (!start || !end) {
      return std::nullopt;
    }
    QString text = cleanCueText(lines, i + 1);
    if (text.isEmpty()) {
      return std::nullopt;
    }
    return SubtitleCue{*start, *end, std::move(text), std::nullopt};
  }
  return std::nullopt;
}

// Trims the same characters as ecmaTrimmed but without copying. The result points into the
// caller's text, which has to outlive it.
QStringView trimmedView(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isEcmaSpace(text[begin].unicode())) {
    ++begin;
  }
  while (end > begin && isEcmaSpace(text[end - 1].unicode())) {
    --end;
  }
  return text.mid(begin, end - begin);
}

bool startsWithIgnoringCase(QStringView text, QStringView prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

std::optional<SubtitleTextFormat> subtitleFormatFromExtension(QStringView extension) {
  QString ext = ecmaTrimmed(extension).toLower();
  // Only the first dot is removed, so ".srt" is recognized while "..srt" becomes ".srt" and is
  // not.
  const qsizetype dot = ext.indexOf(u'.');
  if (dot >= 0) {
    ext.remove(dot, 1);
  }
  if (ext == u"srt") {
    return SubtitleTextFormat::srt;
  }
  if (ext == u"ass") {
    return SubtitleTextFormat::ass;
  }
  if (ext == u"ssa") {
    return SubtitleTextFormat::ssa;
  }
  if (ext == u"vtt") {
    return SubtitleTextFormat::vtt;
  }
  return std::nullopt;
}

std::optional<SubtitleTextFormat> detectSubtitleFormat(QStringView text) {
  QString head = text.toString();
  const qsizetype bom = head.indexOf(QChar(0xFEFF));
  if (bom >= 0) {
    head.remove(bom, 1);
  }
  qsizetype lead = 0;
  while (lead < head.size() && isEcmaSpace(head[lead].unicode())) {
    ++lead;
  }
  // The header is tested first because WebVTT files contain arrows too and would otherwise pass
  // for SRT.
  if (QStringView(head).mid(lead).startsWith(u"WEBVTT")) {
    return SubtitleTextFormat::vtt;
  }
  // ASS markers come before the arrow since dialogue text may itself contain "-->". SSA content is
  // also reported as ass, which makes no difference to parseSubtitleText: both go to parseAss.
  const QString sample = text.left(4096).toString().toLower();
  if (sample.contains(u"[script info]") || sample.contains(u"dialogue:")) {
    return SubtitleTextFormat::ass;
  }
  if (sample.contains(u"-->")) {
    return SubtitleTextFormat::srt;
  }
  return std::nullopt;
}

QString normalizeSubtitleText(QStringView text) {
  QString out;
  out.reserve(text.size());
  bool bomRemoved = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!bomRemoved && c.unicode() == 0xFEFF) {
      bomRemoved = true;
    } else if (c == u'\r') {
      // "\r\n" and a lone "\r" each become one "\n". Without this, "a\r\n\r\nb" would hold no two
      // adjacent "\n" and splitBlocks would see a single block.
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else {
      out += c;
    }
  }
  return out;
}

QList<SubtitleCue> parseSubtitleText(QStringView text, SubtitleTextFormat format) {
  switch (format) {
    case SubtitleTextFormat::srt:
      return parseSrt(text);
    case SubtitleTextFormat::ass:
    case SubtitleTextFormat::ssa:
      return parseAss(text);
    case SubtitleTextFormat::vtt:
      return parseVtt(text);
  }
  return {};
}

QList<SubtitleCue> parseSrt(QStringView text) {
  // The blocks and lines below are views into this string, so it must stay alive and unchanged
  // until the loop ends.
  const QString normalized = normalizeSubtitleText(text);
  const QRegularExpression &timing = subtitle_patterns::compiled(Id::srtTiming);
  QList<SubtitleCue> cues;
  for (QStringView block : splitBlocks(normalized)) {
    if (auto cue = timedBlockCue(block.split(u'\n'), timing)) {
      cues.append(std::move(*cue));
    }
  }
  return cues;
}

QList<SubtitleCue> parseVtt(QStringView text) {
  const QString normalized = normalizeSubtitleText(text);
  const QRegularExpression &timing = subtitle_patterns::compiled(Id::vttTiming);
  QList<SubtitleCue> cues;
  for (QStringView block : splitBlocks(normalized)) {
    const QList<QStringView> lines = block.split(u'\n');
    // Splitting yields at least one entry even for an empty block, so first() has something to
    // return.
    const QStringView first = trimmedView(lines.first());
    // Upper-casing the whole line only to test two prefixes would copy a 10 MB line for nothing.
    if (first.isEmpty() || startsWithIgnoringCase(first, u"WEBVTT") || startsWithIgnoringCase(first, u"NOTE")) {
      continue;
    }
    // A block with no timing in its first two lines, such as a style block, gives no cue here.
    if (auto cue = timedBlockCue(lines, timing)) {
      cues.append(std::move(*cue));
    }
  }
  return cues;
}

QList<SubtitleCue> parseAss(QStringView text) {
  // The layout used until a "Format:" line appears. The start values 1, 2 and 9 of s, e and t are
  // the positions of "start", "end" and "text" in this list and must change with it.
  static const QList<QString> defaultColumns{
      QStringLiteral("layer"),  QStringLiteral("start"),   QStringLiteral("end"),     QStringLiteral("style"),
      QStringLiteral("name"),   QStringLiteral("marginl"), QStringLiteral("marginr"), QStringLiteral("marginv"),
      QStringLiteral("effect"), QStringLiteral("text")};
  const QString normalized = normalizeSubtitleText(text);
  QList<QString> columns = defaultColumns;
  // Looked up once per "Format:" line, not per dialogue line: a file can hold many of both.
  qsizetype s = 1;
  qsizetype e = 2;
  qsizetype t = 9;
  bool inEvents = false;
  QList<SubtitleCue> cues;
  for (QStringView rawLine : QStringView(normalized).split(u'\n')) {
    const QStringView line = trimmedView(rawLine);
    if (line.isEmpty()) {
      continue;
    }
    if (line.startsWith(u'[')) {
      // Any other section header switches reading off again, so "Format:" lines of a style section
      // cannot replace the event columns.
      inEvents = line.compare(u"[events]", Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inEvents) {
      continue;
    }
    if (startsWithIgnoringCase(line, u"format:")) {
      columns.clear();
      for (QStringView piece : line.mid(7).split(u',')) {
        columns.append(ecmaTrimmed(piece).toLower());
      }
      // A column that is not named gives -1, and dialogue lines are then skipped until a later
      // "Format:" line supplies it.
      s = columns.indexOf(QStringLiteral("start"));
      e = columns.indexOf(QStringLiteral("end"));
      t = columns.indexOf(QStringLiteral("text"));
      continue;
    }
    if (!startsWithIgnoringCase(line, u"dialogue:")) {
      continue;
    }
    if (s < 0 || e < 0 || t < 0) {
      continue;
    }
    const QStringView rest = trimmedView(line.mid(9));
    QList<QStringView> fields;
    qsizetype from = 0;
    bool enough = true;
    // Cuts at one comma fewer than there are columns, so commas in the last field survive. With
    // ten columns, "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi, you" is cut at nine commas and
    // leaves "Hi, you" as text. A line with too few commas is skipped, so fields matches columns
    // in size and s, e and t are valid indexes.
    for (qsizetype k = 0; k + 1 < columns.size(); ++k) {
      const qsizetype comma = rest.indexOf(u',', from);
      if (comma < 0) {
        enough = false;
        break;
      }
      fields.append(rest.mid(from, comma - from));
      from = comma + 1;
    }
    if (!enough) {
      continue;
    }
    fields.append(rest.mid(from));
    const auto start = assTime(fields[s]);
    const auto end = assTime(fields[e]);
    if (!start || !end) {
      continue;
    }
    QString body;
    // If "text" is not the last column, the fields after it are joined back on with their commas.
    for (qsizetype k = t; k < fields.size(); ++k) {
      if (k > t) {
        body += u',';
      }
      body += fields[k];
    }
    // Override blocks go first so that escapes inside them leave nothing behind. Trimming comes
    // last because "\N" and "\h" turn into white space that may stand at either end.
    body =
        ecmaTrimmed(replaceAssLineBreaks(removeBraceBlocks(body)).replace(QStringLiteral("\\h"), QStringLiteral(" ")));
    if (body.isEmpty()) {
      continue;
    }
    cues.append(SubtitleCue{*start, *end, std::move(body), std::nullopt});
  }
  return cues;
}

std::optional<QString> guessCueLanguage(const QList<SubtitleCue> &cues) {
  constexpr int kLimit = 4000;
  int total = 0;
  int kana = 0;
  int hangul = 0;
  int cyrillic = 0;
  int ideographs = 0;
  int ascii = 0;
  for (const SubtitleCue &cue : cues) {
    // The limit spans all cues together, so a long file costs no more than its opening part.
    if (total >= kLimit) {
      break;
    }
    QString joined;
    for (QStringView line : QStringView(cue.text).split(u'\n')) {
      const QStringView trimmed = trimmedView(line);
      if (trimmed.isEmpty()) {
        continue;
      }
      if (!joined.isEmpty()) {
        joined += u' ';
      }
      joined += trimmed;
    }
    for (qsizetype i = 0; i < joined.size() && total < kLimit; ++i) {
      char32_t cp = joined[i].unicode();
      // A surrogate pair counts as one code point. It lies outside the ranges below and only
      // raises the total.
      if (QChar::isHighSurrogate(cp) && i + 1 < joined.size() && joined[i + 1].isLowSurrogate()) {
        cp = QChar::surrogateToUcs4(joined[i], joined[i + 1]);
        ++i;
      }
      if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF)) {
        ++kana;
      } else if ((cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0x1100 && cp <= 0x11FF)) {
        ++hangul;
      } else if (cp >= 0x0400 && cp <= 0x04FF) {
        ++cyrillic;
      } else if (cp >= 0x4E00 && cp <= 0x9FFF) {
        ++ideographs;
      } else if ((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z')) {
        ++ascii;
      }
      ++total;
    }
  }
  if (total == 0) {
    return std::nullopt;
  }
  // The order of these tests decides mixed text. Japanese also uses ideographs, so a single kana
  // settles it before Chinese is considered, and one Hangul or Cyrillic character likewise
  // outweighs any number of Latin letters.
  if (kana > 0) {
    return QStringLiteral("ja");
  }
  if (hangul > 0) {
    return QStringLiteral("ko");
  }
  if (cyrillic > 0) {
    return QStringLiteral("ru");
  }
  // Three ideographs against two Latin letters give "zh", while three against three fall through
  // to "en". With neither present, as in text of digits only, both tests fail and there is no
  // guess.
  if (ascii < ideographs) {
    return QStringLiteral("zh");
  }
  if (ascii > 0) {
    return QStringLiteral("en");
  }
  return std::nullopt;
}

}  // namespace ovra
