/*
 * Gives subtitle tracks and their related values their text forms: stored names, display labels,
 * JSON and short log strings. Format names work in both directions, because parsing an extension
 * compares it with the names that writing produces. A path's format is found through its
 * extension, and the track built for generated subtitles uses that same route.
 */
#include "app/subtitles/domain/subtitle_track.h"

namespace ovra {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString subtitleSourceTypeName(SubtitleSourceType type) {
  switch (type) {
    case SubtitleSourceType::embedded:
      return QStringLiteral("embedded");
    case SubtitleSourceType::local:
      return QStringLiteral("local");
    case SubtitleSourceType::torrent:
      return QStringLiteral("torrent");
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new source is left out.
  return {};
}

QString subtitleSourceLabel(SubtitleSourceType type) {
  switch (type) {
    case SubtitleSourceType::embedded:
      return QStringLiteral("内嵌字幕");
    case SubtitleSourceType::local:
      return QStringLiteral("本机字幕");
    case SubtitleSourceType::torrent:
      return QStringLiteral("资源字幕");
  }
  return {};
}

// These names are also what subtitleFormatByExtension matches against, so changing one changes
// which extensions are recognised as well as what is written.
QString subtitleFormatName(SubtitleFormat format) {
  switch (format) {
    case SubtitleFormat::srt:
      return QStringLiteral("srt");
    case SubtitleFormat::ass:
      return QStringLiteral("ass");
    case SubtitleFormat::ssa:
      return QStringLiteral("ssa");
    case SubtitleFormat::vtt:
      return QStringLiteral("vtt");
    case SubtitleFormat::sub:
      return QStringLiteral("sub");
    case SubtitleFormat::unknown:
      return QStringLiteral("unknown");
  }
  return {};
}

SubtitleFormat subtitleFormatByExtension(const QString &extension) {
  QString name = extension.toLower();
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) {
    // Only the first dot goes, so ".SRT" gives srt, but "en.srt" becomes "ensrt" and is unknown.
    name.remove(dot, 1);
  }
  // A new format must be added to this list as well as to subtitleFormatName, or its extension
  // falls through to unknown.
  for (SubtitleFormat format : {SubtitleFormat::srt, SubtitleFormat::ass, SubtitleFormat::ssa, SubtitleFormat::vtt,
                                SubtitleFormat::sub, SubtitleFormat::unknown}) {
    if (subtitleFormatName(format) == name) {
      return format;
    }
  }
  return SubtitleFormat::unknown;
}

SubtitleFormat subtitleFormatOfPath(const QString &path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  // The last dot of the whole path counts, even one in a directory: "/v.srt/a" yields "srt/a",
  // which is unknown. A bare "srt" is accepted as it stands.
  return subtitleFormatByExtension(dot >= 0 ? path.mid(dot + 1) : path);
}

JsonMap SubtitleTrack::toJson() const {
  // An absent optional is written as null, so its key is present in the object either way. An
  // unknown language, by contrast, is written as an empty string.
  const auto text = [](const std::optional<QString> &v) { return v ? JsonMap(v->toStdString()) : JsonMap(nullptr); };
  JsonMap json = JsonMap::object();
  json["id"] = id.toStdString();
  json["name"] = name.toStdString();
  json["source"] = subtitleSourceTypeName(source).toStdString();
  json["format"] = subtitleFormatName(format).toStdString();
  json["language"] = language.toStdString();
  json["path"] = text(path);
  json["embeddedIndex"] = embeddedIndex ? JsonMap(*embeddedIndex) : JsonMap(nullptr);
  json["title"] = text(title);
  json["isBitmap"] = isBitmap;
  json["isForced"] = isForced;
  return json;
}

QString SubtitleTrack::toString() const {
  // The three-argument form fills all places in one pass, so a percent sign followed by a digit
  // inside an id is not taken for a placeholder.
  return QStringLiteral("SubtitleTrack(%1, %2, %3)")
      .arg(id, subtitleSourceTypeName(source), language.isEmpty() ? QStringLiteral("und") : language);
}

SubtitleTrack SubtitleTrack::withLanguage(const QString &code) const {
  // Only the language differs in the copy; the id stays, so merging by id is not affected.
  SubtitleTrack copy = *this;
  copy.language = code;
  return copy;
}

QString SubtitleLanguage::toString() const { return QStringLiteral("SubtitleLanguage(%1, %2)").arg(code, name); }

QString SubtitleCandidate::toString() const {
  return QStringLiteral("SubtitleCandidate(%1, resource: %2)").arg(path, flag(fromResource));
}

QString SubtitleMatch::toString() const {
  return QStringLiteral("SubtitleMatch(%1, %2, score: %3)").arg(candidate.path, language).arg(score);
}

QString SubtitleRequest::toString() const {
  QString shown = title;
  if (shown.isEmpty()) {
    // An untitled request shows just the file name, not its directories. With no separator the
    // search gives -1 and the whole path is shown.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    shown = path.mid(separator + 1);
  }
  return QStringLiteral("SubtitleRequest(%1, resource: %2, candidates: %3, vaulted: %4)")
      .arg(shown, resourceId)
      .arg(candidates.size())
      .arg(flag(vaulted));
}

QString SubtitleCatalog::toString() const {
  return QStringLiteral("SubtitleCatalog(%1 tracks, auto: %2)")
      .arg(tracks.size())
      .arg(autoSelected ? autoSelected->id : QStringLiteral("null"));
}

QString SubtitleChoice::toString() const {
  // An entry that is not loaded shows its reason, or nothing when none was given.
  return QStringLiteral("SubtitleChoice(%1, %2, %3)")
      .arg(id, title, loaded ? QStringLiteral("selectable") : reason.value_or(QString()));
}

SubtitleTrack generatedSubtitleTrack(const QString &path, const QString &language, const QString &name) {
  SubtitleTrack track;
  // The prefix sets this track apart from the same file found by the local scan:
  // "asr-generated:/v/a.zh.srt" and "local:/v/a.zh.srt" are two ids, so merging by id keeps both.
  track.id = kAsrGeneratedTrackPrefix + path;
  track.name = name;
  track.source = SubtitleSourceType::local;
  track.format = subtitleFormatOfPath(path);
  track.language = language;
  track.path = path;
  return track;
}

}  // namespace ovra
