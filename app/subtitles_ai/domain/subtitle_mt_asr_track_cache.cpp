/*
 * Stores the recognised cues of a media file as one JSON file per file hash and recognition model,
 * and gives them back only when the whole list is usable. Writer and reader share asrTrackFile for
 * the name and the keys "s", "e" and "t" for each cue, so a change on one side needs the same
 * change on the other. A standard exception ends in a warning, and the reader then reports a miss.
 */
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/asr_product_io.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ovra {

std::optional<CachedAsrTrack> SubtitleMtCache::readAsrTrack(const QString &fileHash, const QString &modelKey) const {
  const QString path = asrTrackFile(fileHash, modelKey);
  try {
    if (!QFileInfo::exists(path)) {
      return std::nullopt;
    }
    const nlohmann::json json = readProductJson(path);
    if (!json.is_object()) {
      return std::nullopt;
    }
    const auto cues = json.find("cues");
    if (cues == json.end() || !cues->is_array() || cues->empty()) {
      return std::nullopt;
    }
    CachedAsrTrack track;
    track.language = productText(json, "language");
    for (const nlohmann::json &element : *cues) {
      if (!element.is_object() || !element.contains("s") || !element.contains("e")) {
        return std::nullopt;
      }
      const std::optional<qint64> start = productMillis(element["s"]);
      const std::optional<qint64> end = productMillis(element["e"]);
      const QString text = productText(element, "t");
      // One bad cue rejects the whole track, so a caller never gets a track with a silent gap.
      if (!start || !end || text.isEmpty()) {
        return std::nullopt;
      }
      track.cues.append(
          SubtitleCue{std::chrono::milliseconds(*start), std::chrono::milliseconds(*end), text, std::nullopt});
    }
    return track;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("asr track cache read failed"), {}, error);
    return std::nullopt;
  }
}

void SubtitleMtCache::writeAsrTrack(const QList<SubtitleCue> &cues, const QString &fileHash, const QString &language,
                                    const QString &modelKey) const {
  // An empty list is not stored, in line with the reader, which takes an empty "cues" array as a
  // miss.
  if (cues.isEmpty() || !rooted_) {
    return;
  }
  try {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SubtitleCue &cue : cues) {
      nlohmann::ordered_json element = nlohmann::ordered_json::object();
      element["s"] = productWholeMillis(cue.start);
      element["e"] = productWholeMillis(cue.end);
      element["t"] = cue.text.toStdString();
      list.push_back(std::move(element));
    }
    // ordered_json keeps insertion order, so schema and language stand ahead of the long cue list
    // in the file.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schema"] = 1;
    object["language"] = language.toStdString();
    object["cues"] = std::move(list);
    writeProductJson(asrTrackFile(fileHash, modelKey), object);
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("asr track cache write failed"), {}, error);
  }
}

void SubtitleMtCache::clearAsrTracks(const QString &fileHash) const {
  QDir folder(cacheDir());
  if (!rooted_ || !folder.exists()) {
    return;
  }
  // The closing underscore ends the hash part: for the slug "ab" the prefix "asr_ab_" does not
  // match "asr_abc_m.json", while the model part stays open.
  const QString prefix = QStringLiteral("asr_") + cacheKeySlug(fileHash) + QLatin1Char('_');
  for (const QString &name : folder.entryList(QDir::Files)) {
    if (name.startsWith(prefix) && name.endsWith(QLatin1String(".json")) && !folder.remove(name)) {
      logger_.warning(QStringLiteral("asr track cache clear failed"), {}, QStringLiteral("file not removed"));
    }
  }
}

}  // namespace ovra
