/*
 * Turns a request into subtitle tracks, either by asking a container probe or by matching subtitle
 * files against the media path. A failed probe becomes an empty success, so the caller sees a file
 * without embedded tracks. The local path merges the request's candidates with sibling files, one
 * entry per path, then makes a track of each match. Neither provider keeps results between calls.
 */
#include "app/subtitles/domain/subtitle_providers.h"

#include "app/core/run_guarded.h"
#include "app/subtitles/domain/subtitle_language.h"
#include "app/subtitles/domain/subtitle_matching.h"

#include <QHash>

namespace ovra {

QCoro::Task<Result<QList<SubtitleTrack>>> NoEmbeddedSubtitleProbe::probe(QString) {
  co_return Success(QList<SubtitleTrack>());
}

SubtitleEmbeddedProvider::SubtitleEmbeddedProvider(std::shared_ptr<EmbeddedSubtitleProbe> probe)
    : probe_(std::move(probe)) {}

QCoro::Task<Result<QList<SubtitleTrack>>> SubtitleEmbeddedProvider::detect(SubtitleRequest request) {
  if (!probe_ || !probe_->isSupported()) {
    co_return Success(QList<SubtitleTrack>());
  }
  const Result<QList<SubtitleTrack>> probed = co_await probe_->probe(request.path);
  if (probed.isFailure()) {
    logger_.info(QStringLiteral("embedded subtitle probe failed"),
                 {{"resourceFileId", request.resourceFileId.toStdString()}, {"vaulted", request.vaulted}},
                 probed.error());
    co_return Success(QList<SubtitleTrack>());
  }
  QList<SubtitleTrack> tracks;
  for (const SubtitleTrack &track : probed.value()) {
    // Selection compares codes by equality with a normalised preferred code, so the probe's raw
    // codes are normalised here.
    tracks.append(track.withLanguage(normalizeSubtitleLanguage(track.language)));
  }
  co_return Success(std::move(tracks));
}

QCoro::Task<Result<QList<SubtitleTrack>>> SubtitleLocalProvider::detect(SubtitleRequest request) {
  // The request is this coroutine's own parameter, so the captured reference stays valid while the
  // scan runs.
  co_return runGuarded([this, &request] { return scan(request); }, QStringLiteral("scanLocalSubtitles"));
}

QList<SubtitleTrack> SubtitleLocalProvider::scan(const SubtitleRequest &request) const {
  // Insertion-ordered by path: a later resource candidate with the same path replaces the earlier value.
  QList<SubtitleCandidate> candidates;
  QHash<QString, qsizetype> positions;
  for (const SubtitleCandidate &candidate : request.candidates) {
    const auto at = positions.constFind(candidate.path);
    if (at != positions.constEnd()) {
      // Replacing in place keeps every stored position valid: paths a, b, a give two entries, with
      // the later a still first.
      candidates[*at] = candidate;
    } else {
      positions.insert(candidate.path, candidates.size());
      candidates.append(candidate);
    }
  }
  for (const QString &path : siblingSubtitleFiles(request.path, kListingLimit)) {
    // A sibling already listed is skipped, so a downloaded resource file keeps its fromResource
    // flag and is reported as torrent, not local.
    if (!positions.contains(path)) {
      positions.insert(path, candidates.size());
      candidates.append(SubtitleCandidate{path, false});
    }
  }
  if (candidates.isEmpty()) {
    return {};
  }
  const QList<SubtitleMatch> matches = matchSubtitleCandidates(candidates, request.preferredLanguages, request.path);
  logger_.info(QStringLiteral("local subtitles matched"),
               {{"candidates", candidates.size()}, {"matched", matches.size()}, {"vaulted", request.vaulted}});
  QList<SubtitleTrack> tracks;
  for (const SubtitleMatch &match : matches) {
    SubtitleTrack track;
    // The id comes from the path alone, so the same file gets the same id on each scan and the
    // service can drop repeats by id.
    track.id = kLocalTrackPrefix + match.candidate.path;
    track.name = subtitlePathFileName(match.candidate.path);
    track.source = match.candidate.fromResource ? SubtitleSourceType::torrent : SubtitleSourceType::local;
    track.format = match.format;
    track.language = match.language;
    track.path = match.candidate.path;
    tracks.append(std::move(track));
  }
  return tracks;
}

}  // namespace ovra
