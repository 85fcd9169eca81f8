/*
 * Maps a model name and version to paths under one root and turns a package into an installed
 * model. extract empties the target folder, unpacks into it and then asks resolveNow whether
 * encoder, decoder and tokens files are all there, so the folder's contents alone decide whether a
 * model is installed. The object keeps no record of installs; the disk is read anew on each
 * resolve. Deletions go through removeInside with the root, after model and version have been
 * checked as path components.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_store.h"

#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/models/model_package_files.h"
#include "app/subtitles_ai/domain/models/package_extract_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace ovra {

namespace {

// Throws where the path builders would simply join the text. resolveNow catches this and answers
// none, while from clearOtherVersions and deleteDownloads it reaches whoever awaits the task.
void requireComponents(const QString &model, const QString &version) {
  if (!isSafePathComponent(model) || !isSafePathComponent(version)) {
    throw std::invalid_argument("unsafe model name or version");
  }
}

}  // namespace

SubtitleAsrStore::SubtitleAsrStore(QString subtitleMtDir) : root_(QDir::cleanPath(std::move(subtitleMtDir))) {}

QString SubtitleAsrStore::zipFile(const QString &model, const QString &version) const {
  return root_ + QStringLiteral("/download/asr-") + model + QLatin1Char('-') + version + QStringLiteral(".zip");
}

QString SubtitleAsrStore::partFile(const QString &model, const QString &version) const {
  return root_ + QStringLiteral("/download/asr-") + model + QLatin1Char('-') + version + QStringLiteral(".part");
}

QString SubtitleAsrStore::modelDirectory(const QString &model, const QString &version) const {
  return root_ + QStringLiteral("/asr/") + model + QLatin1Char('/') + version;
}

bool SubtitleAsrStore::isPackageEntry(const QString &baseName) {
  return !baseName.isEmpty() && !baseName.startsWith(QLatin1Char('.')) &&
         (baseName.endsWith(QLatin1String(".onnx")) || baseName.endsWith(QLatin1String(".txt")) ||
          baseName.endsWith(QLatin1String(".json")));
}

std::optional<AsrModelFiles> SubtitleAsrStore::resolveNow(const QString &model, const QString &version) const {
  try {
    requireComponents(model, version);
    const QString dirPath = modelDirectory(model, version);
    const QFileInfo dirInfo(dirPath);
    // isDir follows links, so a link to a folder has to be turned away separately.
    if (!dirInfo.isDir() || dirInfo.isSymLink()) {
      return std::nullopt;
    }
    QStringList names = QDir(dirPath).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // The listing comes unsorted; sorting makes the choice between several matches the same on
    // each run.
    std::sort(names.begin(), names.end());
    // Takes the first match whose name contains the model name, else the first match at all. For
    // model "tiny", "tiny-encoder.int8.onnx" wins over "tiny-encoder.onnx" because 'i' sorts
    // before 'o', and both win over "encoder.onnx". Empty means no match.
    auto pick = [&](const QString &pattern) -> QString {
      const QRegularExpression re(pattern);
      QString first;
      for (const QString &name : names) {
        if (!re.match(name).hasMatch()) {
          continue;
        }
        if (name.contains(model)) {
          return name;
        }
        if (first.isEmpty()) {
          first = name;
        }
      }
      return first;
    };
    const QString encoder = pick(QStringLiteral("encoder.*\\.onnx\\z"));
    const QString decoder = pick(QStringLiteral("decoder.*\\.onnx\\z"));
    const QString tokens = pick(QStringLiteral("tokens\\.txt\\z"));
    if (encoder.isEmpty() || decoder.isEmpty() || tokens.isEmpty()) {
      return std::nullopt;
    }
    const QDir dir(dirPath);
    return AsrModelFiles{dir.filePath(encoder), dir.filePath(decoder), dir.filePath(tokens)};
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("asr model resolve failed"), {}, error);
    return std::nullopt;
  }
}

QCoro::Task<std::optional<AsrModelFiles>> SubtitleAsrStore::resolveModelFiles(QString model, QString version) const {
  co_return resolveNow(model, version);
}

QCoro::Task<std::optional<AsrModelFiles>> SubtitleAsrStore::extract(QString model, QString version, QString zipPath,
                                                                    std::function<void(double)> progress) const {
  // Checked before anything is removed, and answered with none rather than thrown, like the other
  // failures here.
  if (!isSafePathComponent(model) || !isSafePathComponent(version)) {
    logger_.warning(QStringLiteral("asr model extract failed"), {}, QStringLiteral("unsafe model name or version"));
    co_return std::nullopt;
  }
  const QString dir = modelDirectory(model, version);
  // Leftovers of an earlier unpacking could otherwise match the patterns in resolveNow and be
  // taken for this package's files.
  removeInside(root_, dir);
  if (!QDir().mkpath(dir)) {
    logger_.warning(QStringLiteral("asr model extract failed"), {}, QStringLiteral("cannot create the model folder"));
    co_return std::nullopt;
  }
  const ExtractOutcome outcome = co_await extractPackageInBackground(
      zipPath, sniffArchiveKind(zipPath), dir, &SubtitleAsrStore::isPackageEntry, std::move(progress));
  if (!outcome.ok) {
    logger_.warning(QStringLiteral("asr model extract failed"), {}, outcome.error);
    removeInside(root_, dir);
    co_return std::nullopt;
  }
  auto found = resolveNow(model, version);
  if (!found) {
    // An unpacked folder without a usable model is of no use to anyone: it goes, like a failed one.
    removeInside(root_, dir);
  }
  co_return found;
}

QCoro::Task<> SubtitleAsrStore::clearOtherVersions(QString model, QString keepVersion) const {
  requireComponents(model, keepVersion);
  const QString parent = root_ + QStringLiteral("/asr/") + model;
  const QDir dir(parent);
  if (!dir.exists()) {
    co_return;
  }
  // The names are listed before the first removal. Hidden folders count as versions too.
  for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (name != keepVersion) {
      removeInside(root_, dir.filePath(name));
    }
  }
}

QCoro::Task<> SubtitleAsrStore::deleteDownloads(QString model, QString version) const {
  requireComponents(model, version);
  for (const QString &path : {partFile(model, version), zipFile(model, version)}) {
    // exists follows links and is false for a link whose target is gone, so isSymLink is needed to
    // catch that case.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
      removeInside(root_, path);
    }
  }
  co_return;
}

}  // namespace ovra
