/*
 * Caches what a translation run would otherwise have to obtain again: the translated texts of a
 * track, the source language chosen for a file, and the hashes of exported files. JSON files go
 * through readJsonFile and writeThroughTemporary, which throw, and the public methods turn those
 * exceptions into a miss, a false or a logged warning. Translations are tied to their cues by
 * position and by start and end in whole milliseconds, so cues with other timing miss the cache.
 * recordExport and isOwnExport share exportKey and the hash format, and must change together.
 */
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include "app/core/json_decode.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ovra {

namespace {

// Reader and writer both use this rounding, so a cue at 1234567 µs is stored as 1234 and compared
// as 1234.
qint64 wholeMillis(std::chrono::microseconds t) { return qint64(t.count() / 1000); }

nlohmann::json readJsonFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  // The view points into bytes, which therefore has to live until decoding is done.
  return decodeJsonOrThrow(std::string_view(bytes.constData(), bytes.size()));
}

// Writes through a sibling ".tmp" and renames it over the target, so a reader never sees half a file.
void writeThroughTemporary(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString tmp = path + QStringLiteral(".tmp");
  QFile file(tmp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  file.close();
  // QFile::rename does not overwrite an existing file, so the old target has to go first.
  QFile::remove(path);
  if (!QFile::rename(tmp, path)) {
    QFile::remove(tmp);
    throw std::runtime_error("cannot rename " + tmp.toStdString());
  }
}

QString exportsFile(const QString &cacheDir) { return QDir(cacheDir).filePath(QStringLiteral("exports.json")); }

// Different spellings of one path share a record: "/a/x/../b.srt" and "/a/b.srt" both give
// "/a/b.srt".
QString exportKey(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

QString SubtitleMtCache::translationFile(const QString &key) const {
  return QDir(cacheDir()).filePath(key + QStringLiteral(".json"));
}

QString SubtitleMtCache::sourceLanguageFile(const QString &fileHash) const {
  return QDir(cacheDir()).filePath(QStringLiteral("lang_") + fileHash + QStringLiteral(".txt"));
}

// Both parts pass through cacheKeySlug. clearAsrTracks rebuilds the start of this name to find the
// tracks of a file, so the two must keep the same layout.
QString SubtitleMtCache::asrTrackFile(const QString &fingerprint, const QString &modelKey) const {
  return QDir(cacheDir())
      .filePath(QStringLiteral("asr_") + cacheKeySlug(fingerprint) + QLatin1Char('_') + cacheKeySlug(modelKey) +
                QStringLiteral(".json"));
}

QCoro::Task<std::optional<QStringList>> SubtitleMtCache::readTranslations(QString key, QList<SubtitleCue> cues) const {
  const QString path = translationFile(key);
  if (!QFileInfo::exists(path)) {
    co_return std::nullopt;
  }
  try {
    const nlohmann::json root = readJsonFile(path);
    // The counts must match before entries are paired by index; a file with fewer or more entries
    // belongs to another cue list.
    if (!root.is_object() || !root.contains("cues") || !root["cues"].is_array() ||
        root["cues"].size() != size_t(cues.size())) {
      co_return std::nullopt;
    }
    QStringList texts;
    for (qsizetype j = 0; j < cues.size(); ++j) {
      const nlohmann::json &entry = root["cues"][size_t(j)];
      // Both sides are compared as double, so a time stored as 1500 or as 1500.0 matches equally.
      // A single differing time discards the whole file.
      if (!entry.is_object() || !entry.contains("s") || !entry.contains("e") || !entry["s"].is_number() ||
          !entry["e"].is_number() || entry["s"].get<double>() != double(wholeMillis(cues[j].start)) ||
          entry["e"].get<double>() != double(wholeMillis(cues[j].end))) {
        co_return std::nullopt;
      }
      const auto t = entry.find("t");
      // A missing text still adds an empty entry, because callers match texts to cues by position.
      if (t == entry.end() || t->is_null()) {
        texts << QString();
      } else {
        texts << (t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString::fromStdString(t->dump()));
      }
    }
    co_return texts;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("translate cache read failed"), {}, error);
    co_return std::nullopt;
  }
}

QCoro::Task<> SubtitleMtCache::writeTranslations(QString key, QList<SubtitleCue> cues, QString language) const {
  if (!rooted_) {
    co_return;
  }
  try {
    nlohmann::json list = nlohmann::json::array();
    for (const SubtitleCue &cue : cues) {
      // A cue without a translation is stored with an empty text, so the list keeps one entry per
      // cue. After a round trip, "no translation" and "empty translation" look the same.
      list.push_back({{"s", wholeMillis(cue.start)},
                      {"e", wholeMillis(cue.end)},
                      {"t", cue.translation.value_or(QString()).toStdString()}});
    }
    // The language is stored for information: readTranslations does not compare it, so a key has
    // to tell languages apart if that matters.
    const nlohmann::json root = {{"schema", 1}, {"sourceLanguage", language.toStdString()}, {"cues", list}};
    writeThroughTemporary(translationFile(key), QByteArray::fromStdString(root.dump()));
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("translate cache write failed"), {}, error);
  }
  co_return;
}

QCoro::Task<std::optional<QString>> SubtitleMtCache::readSourceLanguage(QString fileHash) const {
  // A file that cannot be opened counts as "no choice made" and is not logged, since this is the
  // normal state for a new file.
  QFile file(sourceLanguageFile(fileHash));
  if (!file.open(QIODevice::ReadOnly)) {
    co_return std::nullopt;
  }
  const QString text = QString::fromUtf8(file.readAll()).trimmed().toLower();
  co_return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QCoro::Task<> SubtitleMtCache::writeSourceLanguage(QString fileHash, QString language) const {
  if (!rooted_) {
    co_return;
  }
  QDir().mkpath(cacheDir());
  QFile file(sourceLanguageFile(fileHash));
  // Trimmed and lower-cased here and again on reading, so " EN " is stored and returned as "en".
  const QByteArray bytes = language.trimmed().toLower().toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    logger_.warning(QStringLiteral("source language memory write failed"), {}, file.errorString());
  }
  co_return;
}

void SubtitleMtCache::recordExport(const QString &path, const QByteArray &content) const {
  if (!rooted_) {
    return;
  }
  try {
    nlohmann::json records = nlohmann::json::object();
    if (QFileInfo::exists(exportsFile(cacheDir()))) {
      // An unreadable record file must not block new records, so this inner catch starts over with
      // an empty object. The earlier records are then lost, and those exports no longer count as
      // the app's own.
      try {
        records = readJsonFile(exportsFile(cacheDir()));
      } catch (const std::exception &) {
        records = nlohmann::json::object();
      }
      if (!records.is_object()) {
        records = nlohmann::json::object();
      }
    }
    // A second export to the same path replaces the earlier hash, so only the latest content is
    // recognised.
    records[exportKey(path).toStdString()] =
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString();
    writeThroughTemporary(exportsFile(cacheDir()), QByteArray::fromStdString(records.dump()));
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("export record write failed"), {}, error);
  }
}

// Every doubtful case answers false: no record file, no entry for the path, an unreadable export
// or a different hash. A caller then treats the file as the user's.
bool SubtitleMtCache::isOwnExport(const QString &path) const {
  try {
    const nlohmann::json records = readJsonFile(exportsFile(cacheDir()));
    const auto it = records.is_object() ? records.find(exportKey(path).toStdString()) : records.end();
    if (it == records.end() || !it->is_string()) {
      return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the file in pieces instead of loading it whole.
    hash.addData(&file);
    return hash.result().toHex().toStdString() == it->get<std::string>();
  } catch (const std::exception &) {
    return false;
  }
}

}  // namespace ovra
