/*
 * Maps a language and version to paths under one root and installs, checks and removes translation
 * models there. A package sits in "download" until extract unpacks it into its model folder, and
 * it counts as installed only when the four required files exist and the config can be read. The
 * folders themselves are the only record, so each query looks at the disk again. Methods ending in
 * "Now" do the work synchronously, and their task versions merely wrap them.
 */
#include "app/subtitles_ai/domain/mt/subtitle_mt_store.h"

#include "app/core/json_decode.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/models/model_package_files.h"
#include "app/subtitles_ai/domain/models/package_extract_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ovra {

namespace {

// Guards the deleting methods, which build paths from these two strings: a version such as ".."
// would lead out of the language's folder. The throw reaches the caller when it awaits the task.
void requireMtComponents(const QString &language, const QString &version) {
  if (!isSafePathComponent(language) || !isSafePathComponent(version)) {
    throw std::invalid_argument("unsafe language or version");
  }
}

// Name filter for unpacking: "encoder.onnx" passes, while an empty name or one that starts with a
// dot is refused.
bool acceptAnyPlainFile(const QString &baseName) {
  return !baseName.isEmpty() && !baseName.startsWith(QLatin1Char('.'));
}

}  // namespace

SubtitleMtStore::SubtitleMtStore(QString subtitleMtDir) : root_(QDir::cleanPath(std::move(subtitleMtDir))) {}

// Joins the parts without checking them, so callers that touch the disk check the components
// first. Root "/data/mt" with "ja" and "3" gives "/data/mt/models/ja/3".
QString SubtitleMtStore::modelDirectory(const QString &language, const QString &version) const {
  return root_ + QStringLiteral("/models/") + language + QLatin1Char('/') + version;
}

QString SubtitleMtStore::zipFile(const QString &language, const QString &version) const {
  return root_ + QStringLiteral("/download/") + language + QLatin1Char('-') + version + QStringLiteral(".zip");
}

QString SubtitleMtStore::partFile(const QString &language, const QString &version) const {
  return root_ + QStringLiteral("/download/") + language + QLatin1Char('-') + version + QStringLiteral(".part");
}

bool SubtitleMtStore::isCompleteNow(const QString &language, const QString &version) const {
  if (!isSafePathComponent(language) || !isSafePathComponent(version)) {
    return false;
  }
  const QDir dir(modelDirectory(language, version));
  for (const char *name : {"mt_config.json", "tokenizer.json", "encoder.onnx", "decoder.onnx"}) {
    // Only the presence of a regular file is tested, not its size or content; a broken config is
    // found later by readConfigNow.
    if (!QFileInfo(dir.filePath(QLatin1String(name))).isFile()) {
      return false;
    }
  }
  return true;
}

QCoro::Task<bool> SubtitleMtStore::isComplete(QString language, QString version) const {
  co_return isCompleteNow(language, version);
}

std::optional<MtModelFiles> SubtitleMtStore::readConfigNow(const QString &language, const QString &version) const {
  if (!isCompleteNow(language, version)) {
    return std::nullopt;
  }
  try {
    const QString dir = modelDirectory(language, version);
    QFile file(QDir(dir).filePath(QStringLiteral("mt_config.json")));
    if (!file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error(file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    const nlohmann::json object = decodeJsonOrThrow(std::string_view(bytes.constData(), bytes.size()));
    // Valid JSON that is not an object, such as an array, also means no model, but without a log
    // entry.
    if (!object.is_object()) {
      return std::nullopt;
    }
    return MtModelFiles{dir, MtModelMeta::fromJson(object)};
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("mt config parse failed"), {}, error);
    return std::nullopt;
  }
}

QCoro::Task<std::optional<MtModelFiles>> SubtitleMtStore::readConfig(QString language, QString version) const {
  co_return readConfigNow(language, version);
}

QCoro::Task<std::optional<MtModelFiles>> SubtitleMtStore::extract(QString language, QString version, QString zipPath,
                                                                  std::function<void(double)> progress) const {
  // Must come before the first removeInside, because the folder to be deleted is built from these
  // strings.
  if (!isSafePathComponent(language) || !isSafePathComponent(version)) {
    logger_.warning(QStringLiteral("mt extract failed"), {}, QStringLiteral("unsafe language or version"));
    co_return std::nullopt;
  }
  const QString dir = modelDirectory(language, version);
  // Files from an earlier install go first; otherwise they could fill the gaps of an incomplete
  // package and make isCompleteNow accept the mixture. The old copy is therefore lost even if
  // unpacking then fails.
  removeInside(root_, dir);
  if (!QDir().mkpath(dir)) {
    logger_.warning(QStringLiteral("mt extract failed"), {}, QStringLiteral("cannot create the model folder"));
    co_return std::nullopt;
  }
  const ExtractOutcome outcome =
      co_await extractPackageInBackground(zipPath, ArchiveKind::zip, dir, &acceptAnyPlainFile, std::move(progress));
  if (!outcome.ok) {
    logger_.warning(QStringLiteral("mt extract failed"), {}, outcome.error);
    removeInside(root_, dir);
    co_return std::nullopt;
  }
  // Reads the model back from disk, so a package that unpacks well but lacks a required file still
  // counts as a failure.
  auto found = readConfigNow(language, version);
  if (!found) {
    // An unpacked folder without a usable model is of no use to anyone: it goes, like a failed one.
    removeInside(root_, dir);
  }
  co_return found;
}

QCoro::Task<> SubtitleMtStore::clearOtherVersions(QString language, QString keepVersion) const {
  requireMtComponents(language, keepVersion);
  const QDir dir(root_ + QStringLiteral("/models/") + language);
  if (!dir.exists()) {
    co_return;
  }
  // The list is taken before anything is deleted, so removals do not disturb the loop. Hidden
  // folders are included, while loose files stay. With "3" and "4" on disk and keepVersion "4",
  // only "3" goes; keepVersion itself need not exist yet.
  for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (name != keepVersion) {
      removeInside(root_, dir.filePath(name));
    }
  }
}

QCoro::Task<> SubtitleMtStore::deleteDownloads(QString language, QString version) const {
  requireMtComponents(language, version);
  for (const QString &path : {partFile(language, version), zipFile(language, version)}) {
    // exists() follows links and is false for a dangling one, so the link test is needed to remove
    // that too.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
      removeInside(root_, path);
    }
  }
  co_return;
}

}  // namespace ovra
