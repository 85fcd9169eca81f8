/*
 * Keeps recognised windows on disk, one JSON file per window, so that a later run can skip
 * recognising them. Both directions get their path from chunkFile, and read accepts a file just
 * when its stored versionKey equals the caller's model key. Trouble with the cache stays inside:
 * read answers none and write logs, so callers simply recognise the window again.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"

#include "app/core/json_decode.h"
#include "app/subtitles_ai/domain/asr/asr_product_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace ovra {

namespace {

// Drops unwanted characters where pinFileSlug would replace them: "ab/c:1" gives "abc1". Dots and
// separators go too, so the name cannot lead out of the asr-chunks folder.
QString chunkFolderName(const QString &fingerprint) {
  QString out;
  for (QChar c : fingerprint) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'-') {
      out.append(c);
    }
  }
  return out.isEmpty() ? QStringLiteral("unknown") : out;
}

// An int as is, another number truncated, a text trimmed and parsed as an integer; else none.
std::optional<qint64> lenientChunkInt(const nlohmann::ordered_json &value) {
  if (value.is_number()) {
    // Copied into a plain json because productMillis does not take the ordered type.
    return productMillis(nlohmann::json(value));
  }
  if (value.is_string()) {
    bool ok = false;
    // Text follows a stricter rule than numbers: " 1500 " gives 1500, but "12.5" gives none, while
    // the number 12.5 gives 12.
    const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
  }
  return std::nullopt;
}

QString chunkText(const nlohmann::ordered_json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return {};
  }
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

}  // namespace

SubtitleAsrChunks::SubtitleAsrChunks(QString subtitleMtDir) : root_(std::move(subtitleMtDir)) {}

QString SubtitleAsrChunks::chunkFile(const QString &fingerprint, int index) const {
  // The second arg call scans text that already holds the folder name. chunkFolderName removes
  // "%", so the name cannot bring in a marker that would take the index.
  return QDir(root_).filePath(QStringLiteral("asr-chunks/%1/%2.json").arg(chunkFolderName(fingerprint)).arg(index));
}

std::optional<AsrWindowResult> SubtitleAsrChunks::read(const QString &fingerprint, int index,
                                                       const QString &modelKey) const {
  const QString path = chunkFile(fingerprint, index);
  // A window not cached yet is an ordinary miss, answered before the open so that it is neither
  // logged nor handled as a failed read.
  if (!QFileInfo::exists(path)) {
    return std::nullopt;
  }
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("chunk file unreadable");
    }
    const auto json = decodeJsonOrThrow<nlohmann::ordered_json>(file.readAll().toStdString());
    // A file from other model versions is left in place; the next write for this window replaces
    // it.
    if (!json.is_object() || chunkText(json, "versionKey") != modelKey) {
      return std::nullopt;
    }
    const auto snapshot = json.find("snapshot");
    if (snapshot == json.end() || !snapshot->is_object()) {
      return std::nullopt;
    }
    const auto from = snapshot->contains("fromMs") ? lenientChunkInt((*snapshot)["fromMs"]) : std::nullopt;
    const auto to = snapshot->contains("toMs") ? lenientChunkInt((*snapshot)["toMs"]) : std::nullopt;
    // The span is required, whereas a missing segments list still gives a hit: silence is a valid
    // result and need not be recognised again.
    if (!from || !to) {
      return std::nullopt;
    }
    AsrWindowResult window{*from, *to, {}, {}};
    if (const auto segments = snapshot->find("segments"); segments != snapshot->end() && segments->is_array()) {
      for (const auto &element : *segments) {
        // One malformed segment is skipped without losing the rest of the window.
        if (!element.is_object() || !element.contains("startMs") || !element.contains("endMs")) {
          continue;
        }
        const auto start = lenientChunkInt(element["startMs"]);
        const auto end = lenientChunkInt(element["endMs"]);
        if (start && end) {
          window.segments.append(AsrSegment{std::chrono::milliseconds(*start), std::chrono::milliseconds(*end),
                                            chunkText(element, "text"), chunkText(element, "lang")});
        }
      }
    }
    if (const auto languages = snapshot->find("languageMs"); languages != snapshot->end() && languages->is_object()) {
      for (const auto &[key, value] : languages->items()) {
        if (const auto ms = lenientChunkInt(value)) {
          window.languageMs.emplace_back(QString::fromStdString(key), *ms);
        }
      }
    }
    return window;
  } catch (const std::exception &error) {
    logger_.info(QStringLiteral("asr chunk read failed"),
                 {{"index", index}, {"error", QString::fromUtf8(error.what())}});
    // The QFile went out of scope with the try block, so the file is closed before removal.
    // Without the removal a damaged file would fail and be logged at every read until rewritten.
    QFile::remove(path);
    return std::nullopt;
  }
}

void SubtitleAsrChunks::write(const QString &fingerprint, int index, const AsrWindowResult &window,
                              const QString &modelKey) const {
  try {
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const AsrSegment &segment : window.segments) {
      nlohmann::ordered_json element = nlohmann::ordered_json::object();
      // Times are cut to whole milliseconds: 1234567 microseconds is stored as 1234 and read back
      // as 1234 ms, so a cached window can differ from the fresh one by less than a millisecond.
      element["startMs"] = productWholeMillis(segment.start);
      element["endMs"] = productWholeMillis(segment.end);
      element["text"] = segment.text.toStdString();
      element["lang"] = segment.lang.toStdString();
      segments.push_back(std::move(element));
    }
    nlohmann::ordered_json languages = nlohmann::ordered_json::object();
    for (const auto &[language, ms] : window.languageMs) {
      // The ordered object keeps the languages in list order for read. If a language occurs twice,
      // the later value replaces the earlier one.
      languages[language.toStdString()] = ms;
    }
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
    snapshot["fromMs"] = window.fromMs;
    snapshot["toMs"] = window.toMs;
    snapshot["segments"] = std::move(segments);
    snapshot["languageMs"] = std::move(languages);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["versionKey"] = modelKey.toStdString();
    object["snapshot"] = std::move(snapshot);
    writeProductJson(chunkFile(fingerprint, index), object);
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("asr chunk write failed"), {}, error);
  }
}

}  // namespace ovra
