#pragma once

#include "app/subtitles/domain/subtitle_track.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ovra {

// The subtitle files beside a media file: its folder listed once, not recursively, plain files only
// (no links), text subtitle extensions, stopping after `limit` kept files. A path without a folder, or
// whose only separator opens it, has none.
QStringList siblingSubtitleFiles(const QString &mediaPath, int limit);

// One candidate against the media file's name: exact base name 100, base name followed by language
// codes and tags 80; +5 from the resource; +(10 - i) for the i-th preferred language.
std::optional<SubtitleMatch> matchSubtitleCandidate(const SubtitleCandidate &candidate, const QString &mediaBaseLower,
                                                    const QStringList &preferred);
// Every candidate matched, higher scores first, equal scores by path.
QList<SubtitleMatch> matchSubtitleCandidates(const QList<SubtitleCandidate> &candidates,
                                             const QStringList &preferredLanguages, const QString &mediaPath);

}  // namespace ovra
