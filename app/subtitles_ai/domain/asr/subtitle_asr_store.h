#pragma once

#include "app/core/app_logger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The three files of an installed recognition model.
struct AsrModelFiles {
  QString encoderPath;
  QString decoderPath;
  QString tokensPath;
  bool operator==(const AsrModelFiles &) const = default;
};

// The folders of recognition models under the AI subtitle folder: "download" for packages on their
// way, "asr/<model>/<version>" for installed models. Model and version must each be one safe path
// component; anything else is never a model here.
class SubtitleAsrStore {
 public:
  explicit SubtitleAsrStore(QString subtitleMtDir);

  const QString &root() const { return root_; }
  QString zipFile(const QString &model, const QString &version) const;
  QString partFile(const QString &model, const QString &version) const;
  QString modelDirectory(const QString &model, const QString &version) const;

  QCoro::Task<std::optional<AsrModelFiles>> resolveModelFiles(QString model, QString version) const;
  // Unpacks a package (zip, or tar+bzip2 when it starts with "BZh") into a fresh model folder, off the
  // UI thread; none on any failure, leaving no folder behind.
  QCoro::Task<std::optional<AsrModelFiles>> extract(QString model, QString version, QString zipPath,
                                                    std::function<void(double)> progress) const;
  QCoro::Task<> clearOtherVersions(QString model, QString keepVersion) const;
  QCoro::Task<> deleteDownloads(QString model, QString version) const;

  // A base name worth keeping from a recognition package: *.onnx, *.txt or *.json, not hidden.
  static bool isPackageEntry(const QString &baseName);
  std::optional<AsrModelFiles> resolveNow(const QString &model, const QString &version) const;

 private:
  QString root_;
  AppLogger logger_{QStringLiteral("subtitle.asr.store")};
};

}  // namespace ovra
