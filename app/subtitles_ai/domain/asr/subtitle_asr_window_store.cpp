/*
 * Keeps two kinds of JSON files per media file: translated texts per recognition window, and the
 * pinned source language. Both stores follow the same path: a slug of the file hash names the
 * place, writeProductJson writes, and read checks the stored fields against what the caller has
 * now before it returns anything. Exceptions in reading and writing are logged and end here, so
 * callers see a miss or nothing at all. The two stores share no state; the files are their only
 * memory.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_window_store.h"

#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/asr_product_io.h"
#include "app/subtitles_ai/domain/models/model_package_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ovra {

SubtitleAsrWindowStore::SubtitleAsrWindowStore(QString subtitleMtDir) : root_(std::move(subtitleMtDir)) {}

QString SubtitleAsrWindowStore::fileFolder(const QString &fileHash) const {
  return QDir(root_).filePath(QStringLiteral("asr-windows/") + cacheKeySlug(fileHash));
}

// The window key gets its own folder, so translations made under keys with different slugs stand
// side by side for the same index.
QString SubtitleAsrWindowStore::windowFile(const QString &fileHash, int index, const QString &windowKey) const {
  return QDir(fileFolder(fileHash)).filePath(cacheKeySlug(windowKey) + QStringLiteral("/w%1.json").arg(index));
}

std::optional<QStringList> SubtitleAsrWindowStore::read(const QList<SubtitleCue> &sourceCues, const QString &fileHash,
                                                        int index, const QString &language,
                                                        const QString &windowKey) const {
  const QString path = windowFile(fileHash, index, windowKey);
  try {
    if (!QFileInfo::exists(path)) {
      return std::nullopt;
    }
    const nlohmann::json json = readProductJson(path);
    // The language is not part of the path, so a file written for another language is found here
    // and has to be refused.
    if (!json.is_object() || productText(json, "language") != language) {
      return std::nullopt;
    }
    const auto cues = json.find("cues");
    // Equal sizes keep the index below in range. No source cues and an empty array is a hit with
    // an empty list, not a miss.
    if (cues == json.end() || !cues->is_array() || qsizetype(cues->size()) != sourceCues.size()) {
      return std::nullopt;
    }
    QStringList texts;
    for (qsizetype i = 0; i < sourceCues.size(); ++i) {
      const nlohmann::json &element = (*cues)[size_t(i)];
      if (!element.is_object() || !element.contains("s") || !element.contains("e")) {
        return std::nullopt;
      }
      // Cues are paired by position, and one differing start or end rejects the whole window.
      // write stores times through the same productWholeMillis, so both sides are converted alike.
      if (productMillis(element["s"]) != productWholeMillis(sourceCues[i].start) ||
          productMillis(element["e"]) != productWholeMillis(sourceCues[i].end)) {
        return std::nullopt;
      }
      texts.append(productText(element, "t"));
    }
    return texts;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("window translation read failed"), {}, error);
    return std::nullopt;
  }
}

void SubtitleAsrWindowStore::write(const QList<SubtitleCue> &translatedCues, const QString &fileHash, int index,
                                   const QString &language, const QString &windowKey) const {
  try {
    nlohmann::ordered_json cues = nlohmann::ordered_json::array();
    for (const SubtitleCue &cue : translatedCues) {
      nlohmann::ordered_json element = nlohmann::ordered_json::object();
      element["s"] = productWholeMillis(cue.start);
      element["e"] = productWholeMillis(cue.end);
      // An untranslated cue is still written, with empty text, because read needs one element per
      // source cue.
      element["t"] = cue.translation.value_or(QString()).toStdString();
      cues.push_back(std::move(element));
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["schema"] = 1;
    object["language"] = language.toStdString();
    object["cues"] = std::move(cues);
    writeProductJson(windowFile(fileHash, index, windowKey), object);
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("window translation write failed"), {}, error);
  }
}

int SubtitleAsrWindowStore::countTranslatedWindows(const QString &fileHash) const {
  try {
    const QDir folder(fileFolder(fileHash));
    if (!folder.exists()) {
      return 0;
    }
    int best = 0;
    for (const QFileInfo &keyFolder : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
      int count = 0;
      for (const QString &name : QDir(keyFolder.filePath()).entryList(QDir::Files)) {
        count += isWindowFileName(name) ? 1 : 0;
      }
      // Windows under different keys are not added up: folders with 3 and 5 window files give 5.
      // Only file names are looked at, so a counted window may still be refused by read.
      best = std::max(best, count);
    }
    return best;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("window translation count failed"), {}, error);
    return 0;
  }
}

// Drops the windows of the file under all its window keys, as the key folders lie inside this one.
void SubtitleAsrWindowStore::clear(const QString &fileHash) const {
  const QString folder = fileFolder(fileHash);
  if (QFileInfo(folder).exists() && !removeInside(root_, folder)) {
    logger_.warning(QStringLiteral("window translation clear failed"), {}, QStringLiteral("folder not removed"));
  }
}

SubtitleAsrPinStore::SubtitleAsrPinStore(QString subtitleMtDir) : root_(std::move(subtitleMtDir)) {}

QString SubtitleAsrPinStore::pinFile(const QString &fileHash) const {
  return QDir(root_).filePath(QStringLiteral("asr-pins/") + pinFileSlug(fileHash) + QStringLiteral(".json"));
}

std::optional<QString> SubtitleAsrPinStore::read(const QString &asrModelKey, const QString &fileHash) const {
  if (fileHash.isEmpty() || asrModelKey.isEmpty()) {
    return std::nullopt;
  }
  const QString path = pinFile(fileHash);
  try {
    if (!QFileInfo::exists(path)) {
      return std::nullopt;
    }
    const nlohmann::json json = readProductJson(path);
    if (!json.is_object()) {
      return std::nullopt;
    }
    const QString language = productText(json, "language");
    // asrVersion holds the recognition model key and must match; modelKey, which write fills from
    // mtModelKey, only has to be non-empty.
    if (language.isEmpty() || productText(json, "modelKey").isEmpty() ||
        productText(json, "asrVersion") != asrModelKey) {
      return std::nullopt;
    }
    return language;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("language pin read failed"), {}, error);
    return std::nullopt;
  }
}

void SubtitleAsrPinStore::write(const QString &asrModelKey, const QString &fileHash, const QString &language,
                                const QString &mtModelKey) const {
  // An empty hash, language or recognition key leaves an existing pin as it is.
  if (fileHash.isEmpty() || language.isEmpty() || asrModelKey.isEmpty()) {
    return;
  }
  try {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["language"] = language.toStdString();
    object["modelKey"] = mtModelKey.toStdString();
    object["asrVersion"] = asrModelKey.toStdString();
    writeProductJson(pinFile(fileHash), object);
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("language pin write failed"), {}, error);
  }
}

void SubtitleAsrPinStore::clear(const QString &fileHash) const {
  if (fileHash.isEmpty()) {
    return;
  }
  const QString path = pinFile(fileHash);
  // A pin that is already gone counts as cleared and is not logged.
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    logger_.warning(QStringLiteral("language pin clear failed"), {}, QStringLiteral("file not removed"));
  }
}

}  // namespace ovra
