/*
 * Turns recognised speech into timed cues and writes cues out as SRT text. Segments pass through
 * cleaning, folding of repeats, merging and end-time limits, then each merged text is split into
 * pieces that share its time span. Times are whole milliseconds inside these steps and become
 * microseconds again when a cue is created. Segments are taken in the order given and never
 * sorted, so the steps that look at the next start expect them in time order.
 */
#include "app/subtitles/domain/subtitle_cue_builder.h"

#include "app/subtitles/domain/subtitle_patterns.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <algorithm>

namespace ovra {

namespace {

using std::chrono::microseconds;

// Measured from the start of the merged cue to the start of the next fragment, not across the
// silence between them.
constexpr qint64 kMergeWindowMs = 1000;
constexpr qint64 kMaxCueMs = 7000;
constexpr qint64 kMinPieceMs = 1000;

struct TimedText {
  qint64 start;
  qint64 end;
  QString text;
};

// Lengths and cut positions are counted in code points, so a surrogate pair is one unit and can't
// be cut in half. A lone surrogate is kept as its own unit.
std::vector<char32_t> codePoints(const QString &text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
      ++i;
    } else {
      out.push_back(c.unicode());
    }
  }
  return out;
}

QString fromCodePoints(const std::vector<char32_t> &cps, size_t from, size_t to) {
  return QString::fromUcs4(cps.data() + from, qsizetype(to - from));
}

// Covers kana, two ranges of Han ideographs and Hangul syllables. CJK punctuation and ideographs
// beyond the basic plane fall outside it.
bool isCjkCodePoint(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xAC00 && cp <= 0xD7AF);
}

bool isBreakPunctuation(char32_t cp) {
  static const std::u32string breaks = U"，。！？；：、,.!?;:…)）";
  return breaks.find(cp) != std::u32string::npos;
}

// Puts a multi-line text on one line and drops blank lines, because an empty line would end the
// SRT entry early.
QString joinedLines(const QString &text) {
  QStringList kept;
  for (const QString &line : text.split(u'\n')) {
    const QString trimmed = ecmaTrimmed(line);
    if (!trimmed.isEmpty()) {
      kept.append(trimmed);
    }
  }
  return kept.join(u' ');
}

}  // namespace

QString joinSubtitleFragments(const QString &a, const QString &b) {
  // The empty cases must leave first: back() and front() below are undefined on an empty vector.
  if (a.isEmpty()) {
    return b;
  }
  if (b.isEmpty()) {
    return a;
  }
  const std::vector<char32_t> left = codePoints(a);
  const std::vector<char32_t> right = codePoints(b);
  if (isCjkCodePoint(left.back()) || isCjkCodePoint(right.front())) {
    return a + b;
  }
  return a + u' ' + b;
}

QList<SubtitleCue> cuesFromAsrSegments(const QList<AsrSegment> &segments) {
  std::vector<TimedText> kept;
  for (const AsrSegment &segment : segments) {
    QString text = cleanSubtitleLine(segment.text);
    if (text.isEmpty()) {
      continue;
    }
    const qint64 s = segment.start.count() / 1000;
    qint64 e = segment.end.count() / 1000;
    // A segment with no length or a reversed one gets 1 ms, so every kept end lies after its
    // start.
    if (e <= s) {
      e = s + 1;
    }
    // Only neighbours are compared, but however far apart they are: "hi" at 0–1000 and again at
    // 9000–9500 becomes one entry ending at 9500, which the length limit later brings down to
    // 7000.
    if (!kept.empty() && kept.back().text == text) {
      kept.back().end = std::max(kept.back().end, e);
      continue;
    }
    kept.push_back(TimedText{s, e, std::move(text)});
  }
  if (kept.empty()) {
    return {};
  }
  std::vector<TimedText> merged{kept.front()};
  for (size_t i = 1; i < kept.size(); ++i) {
    // This reference dies when push_back reallocates the vector, so both branches that push must
    // continue at once.
    TimedText &cue = merged.back();
    const TimedText &item = kept[i];
    // With starts at 0, 600 and 1100 the second fragment joins the first, while the third opens a
    // new cue because it lies 1100 ms after the cue's start.
    if (item.start - cue.start >= kMergeWindowMs) {
      merged.push_back(item);
      continue;
    }
    const qint64 newEnd = std::max(cue.end, item.end);
    // A merge that would pass 7 s is refused whole, so the next cue can start less than a second
    // after this one.
    if (newEnd - cue.start > kMaxCueMs) {
      merged.push_back(item);
      continue;
    }
    cue.text = joinSubtitleFragments(cue.text, item.text);
    cue.end = newEnd;
  }
  QList<SubtitleCue> cues;
  for (size_t i = 0; i < merged.size(); ++i) {
    const TimedText &cue = merged[i];
    const bool hasNext = i + 1 < merged.size();
    const qint64 next = hasNext ? merged[i + 1].start : 0;
    qint64 limit = std::min(cue.end, cue.start + kMaxCueMs);
    // A short cue is stretched to one second unless the next begins sooner. A cue at 0–300 ends at
    // 1000 when the next starts at 5000, but at 700 when the next starts at 700.
    qint64 floor = cue.start + kMinPieceMs;
    if (hasNext) {
      limit = std::min(limit, next);
      floor = std::min(floor, next);
    }
    qint64 end = std::max(limit, floor);
    // Happens when the next cue starts at or before this one; the length must stay positive.
    if (end <= cue.start) {
      end = cue.start + 1;
    }
    cues.append(cuesForText(cue.start, end, cue.text));
  }
  return cues;
}

QStringList splitCueText(const QString &text) {
  const QString s = ecmaTrimmed(text);
  // One CJK character anywhere puts the whole text under the shorter limit.
  const bool cjk = std::any_of(s.begin(), s.end(), [](QChar c) { return isCjkChar(c.unicode()); });
  const size_t max = cjk ? 14 : 32;
  const size_t half = max / 2;
  const std::vector<char32_t> cps = codePoints(s);
  const size_t n = cps.size();
  // Empty text also leaves here as a single empty piece, so the result never has zero entries.
  if (n <= max) {
    return {s};
  }
  QStringList pieces;
  size_t pos = 0;
  while (pos < n) {
    const size_t end = std::min(pos + max, n);
    if (end == n) {
      pieces.append(ecmaTrimmed(fromCodePoints(cps, pos, n)));
      break;
    }
    // Zero means no cut found yet; a real cut lies at least half a piece past pos, so it can't be
    // zero.
    size_t cut = 0;
    // Searches backwards for the longest piece ending in punctuation, but not into the first half,
    // which would leave a tiny piece. With 20 CJK characters and a comma as the tenth, the pieces
    // are 10 and 10.
    for (size_t e = end; e >= pos + half + 1 && cut == 0; --e) {
      if (isBreakPunctuation(cps[e - 1])) {
        cut = e;
      }
    }
    // Tried only after punctuation fails. The cut falls before the space, which the skip below
    // then removes.
    for (size_t e = end; e >= pos + half + 1 && cut == 0; --e) {
      if (cps[e - 1] == U' ') {
        cut = e - 1;
      }
    }
    // With neither mark in reach the text is cut at full length, even inside a word.
    if (cut == 0) {
      cut = end;
    }
    pieces.append(ecmaTrimmed(fromCodePoints(cps, pos, cut)));
    pos = cut;
    while (pos < n && cps[pos] == U' ') {
      ++pos;
    }
  }
  pieces.removeIf([](const QString &p) { return p.isEmpty(); });
  if (pieces.isEmpty()) {
    return {s};
  }
  return pieces;
}

QList<SubtitleCue> cuesForText(qint64 startMs, qint64 endMs, const QString &text) {
  const QStringList pieces = splitCueText(text);
  if (pieces.size() == 1) {
    return {SubtitleCue{microseconds(startMs * 1000), microseconds(endMs * 1000), pieces.front(), std::nullopt}};
  }
  std::vector<qint64> weights;
  for (const QString &piece : pieces) {
    weights.push_back(qint64(codePoints(piece).size()));
  }
  // Longer pieces stay on screen longer; the weight is the number of code points.
  const std::vector<qint64> durations = allocatePieceDurations(weights, endMs - startMs, kMinPieceMs);
  QList<SubtitleCue> cues;
  qint64 t = startMs;
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    // Each piece starts exactly where the one before it ended, so no gap or overlap appears
    // between them.
    cues.append(SubtitleCue{microseconds(t * 1000), microseconds((t + durations[i]) * 1000), pieces[i], std::nullopt});
    t += durations[i];
  }
  return cues;
}

std::vector<qint64> allocatePieceDurations(const std::vector<qint64> &weights, qint64 total, qint64 minimum) {
  const size_t count = weights.size();
  if (count == 0) {
    return {};
  }
  if (count == 1) {
    return {total};
  }
  // When the minimum can't fit for all, it falls to 1 ms: two pieces in 1500 ms can't both have
  // 1000.
  if (total < minimum * qint64(count)) {
    minimum = 1;
  }
  std::vector<qint64> result(count, 0);
  std::vector<size_t> pending(count);
  for (size_t i = 0; i < count; ++i) {
    pending[i] = i;
  }
  qint64 budget = total;
  bool changed = true;
  // Pieces whose share is under the minimum are fixed at it and leave the pool, and the rest are
  // checked again with the smaller budget. Weights 14 and 6 over 2000 ms first give 1400 and 600;
  // the second is raised to 1000, which leaves 1000 for the first.
  while (changed && !pending.empty()) {
    changed = false;
    qint64 sum = 0;
    for (size_t i : pending) {
      sum += weights[i];
    }
    std::vector<size_t> still;
    const qint64 pendingCount = qint64(pending.size());
    for (size_t i : pending) {
      const qint64 share = sum > 0 ? budget * weights[i] / sum : budget / pendingCount;
      if (share < minimum) {
        result[i] = minimum;
        budget -= minimum;
        changed = true;
      } else {
        still.push_back(i);
      }
    }
    pending = std::move(still);
  }
  if (pending.empty()) {
    return result;
  }
  qint64 sum = 0;
  for (size_t i : pending) {
    sum += weights[i];
  }
  for (size_t k = 0; k < pending.size(); ++k) {
    const size_t i = pending[k];
    qint64 share = 0;
    // The last piece takes whatever is left, so milliseconds lost to integer division aren't
    // dropped: weights 1 and 2 over 1000 give 333 and 667.
    if (k + 1 == pending.size()) {
      share = budget;
    } else if (sum > 0) {
      share = budget * weights[i] / sum;
    } else {
      share = budget / qint64(pending.size() - k);
    }
    share = std::max<qint64>(share, 1);
    result[i] = share;
    budget -= share;
  }
  return result;
}

QString formatSrtTime(std::chrono::microseconds d) {
  // Microseconds below a whole millisecond are cut off, not rounded; 3,725,045,999 µs gives
  // 01:02:05,045.
  const qint64 ms = std::max<qint64>(d.count() / 1000, 0);
  return QStringLiteral("%1:%2:%3,%4")
      .arg(ms / 3'600'000, 2, 10, QChar(u'0'))
      .arg((ms / 60'000) % 60, 2, 10, QChar(u'0'))
      .arg((ms / 1000) % 60, 2, 10, QChar(u'0'))
      .arg(ms % 1000, 3, 10, QChar(u'0'));
}

QString buildSrt(const QList<SubtitleCue> &cues, bool bilingual) {
  QString out;
  int counter = 0;
  for (const SubtitleCue &cue : cues) {
    const QString translated = cue.translation ? joinedLines(*cue.translation) : QString();
    const QString source = joinedLines(cue.text);
    QStringList lines;
    if (!translated.isEmpty()) {
      lines.append(translated);
    }
    if (bilingual && !source.isEmpty()) {
      lines.append(source);
    }
    // Without bilingual output, a cue that has no translation ends here even if it has source
    // text.
    if (lines.isEmpty()) {
      continue;
    }
    // Counted only after the skip, so the numbers in the output have no holes.
    ++counter;
    out += QString::number(counter) + u'\n' + formatSrtTime(cue.start) + QStringLiteral(" --> ") +
           formatSrtTime(cue.end) + u'\n';
    for (const QString &line : lines) {
      out += line + u'\n';
    }
    out += u'\n';
  }
  return out;
}

}  // namespace ovra
