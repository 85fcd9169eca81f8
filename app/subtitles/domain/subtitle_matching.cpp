/*
 * Pairs subtitle files with a video by comparing file names. siblingSubtitleFiles gathers paths
 * from the video's folder; matchSubtitleCandidates takes a candidate list, prepares the lower-case
 * video name and the normalized language preferences once, and hands both to
 * matchSubtitleCandidate for each entry. That function either rejects the candidate or gives it a
 * score, and the list is then sorted by score. Nothing is kept between calls.
 */
#include "app/subtitles/domain/subtitle_matching.h"

#include "app/subtitles/domain/subtitle_language.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace ovra {

QStringList siblingSubtitleFiles(const QString &mediaPath, int limit) {
  qsizetype separator = mediaPath.lastIndexOf(u'/');
#ifdef Q_OS_WIN
  separator = std::max(separator, mediaPath.lastIndexOf(u'\\'));
#endif
  // -1 means no separator at all and 0 means the only one opens the path; both give an empty list.
  if (separator <= 0) {
    return {};
  }
  const QString folder = QFileInfo(mediaPath).path();
  if (!QFileInfo(folder).isDir()) {
    return {};
  }
  QStringList found;
  // Hidden files count (their extension decides); links are not plain files and are never followed.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  // The limit is tested before the iterator advances, so a large folder is not read further once
  // enough files are kept, and a limit of zero yields nothing.
  while (found.size() < limit && it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    if (isTextSubtitlePath(name)) {
      found.append(folder + u'/' + name);
    }
  }
  return found;
}

std::optional<SubtitleMatch> matchSubtitleCandidate(const SubtitleCandidate &candidate, const QString &base,
                                                    const QStringList &prefs) {
  if (!isTextSubtitlePath(candidate.path)) {
    return std::nullopt;
  }
  const QString cb = subtitlePathBaseName(candidate.path).toLower();
  if (cb.isEmpty()) {
    return std::nullopt;
  }
  bool exact = false;
  QString language;
  if (cb == base) {
    exact = true;
  } else {
    // The dot belongs to the prefix, so "movie2.srt" is not taken for a subtitle of "movie".
    const QString prefix = base + u'.';
    if (!cb.startsWith(prefix)) {
      return std::nullopt;
    }
    const QString rest = cb.mid(prefix.size());
    if (rest.isEmpty()) {
      return std::nullopt;
    }
    const QStringList tokens = rest.split(u'.', Qt::SkipEmptyParts);
    const auto lang = languageFromSubtitleFileName(candidate.path);
    for (const QString &token : tokens) {
      const bool tag = isSubtitleTag(token);
      // One unknown token rejects the whole file, since it probably names a different video.
      if (!tag && normalizeSubtitleLanguage(token).isEmpty()) {
        return std::nullopt;
      }
      if (!tag && !lang) {
        return std::nullopt;
      }
    }
    language = lang ? lang->code : QString();
  }
  int score = exact ? 100 : 80;
  if (candidate.fromResource) {
    score += 5;
  }
  if (!language.isEmpty()) {
    // An exact match has no language here and so gets no preference bonus. The best suffixed match
    // reaches 80 + 5 + 10 = 95 and stays below an exact one at 100.
    const qsizetype i = prefs.indexOf(language);
    if (i >= 0) {
      score += 10 - int(i);
    }
  }
  return SubtitleMatch{candidate, language, subtitleFormatByExtension(subtitlePathExtension(candidate.path)), score};
}

QList<SubtitleMatch> matchSubtitleCandidates(const QList<SubtitleCandidate> &candidates,
                                             const QStringList &preferredLanguages, const QString &mediaPath) {
  const QString base = subtitlePathBaseName(mediaPath).toLower();
  if (base.isEmpty()) {
    return {};
  }
  // Codes that do not normalize are dropped, which moves the later preferences up one rank.
  QStringList prefs;
  for (const QString &code : preferredLanguages) {
    const QString normalized = normalizeSubtitleLanguage(code);
    if (!normalized.isEmpty()) {
      prefs.append(normalized);
    }
  }
  QList<SubtitleMatch> matches;
  for (const SubtitleCandidate &candidate : candidates) {
    if (auto match = matchSubtitleCandidate(candidate, base, prefs)) {
      matches.append(std::move(*match));
    }
  }
  std::stable_sort(matches.begin(), matches.end(), [](const SubtitleMatch &a, const SubtitleMatch &b) {
    if (a.score != b.score) {
      return a.score > b.score;
    }
    return a.candidate.path < b.candidate.path;
  });
  return matches;
}

}  // namespace ovra
