#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles_ai/domain/mt/mt_model_meta.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The folders of translation models under the AI subtitle folder: "download" for packages on their
// way, "models/<language>/<version>" for installed ones. Language and version must each be one safe
// path component.
class SubtitleMtStore {
 public:
  explicit SubtitleMtStore(QString subtitleMtDir);

  const QString &root() const { return root_; }
  QString modelDirectory(const QString &language, const QString &version) const;
  QString zipFile(const QString &language, const QString &version) const;
  QString partFile(const QString &language, const QString &version) const;

  QCoro::Task<bool> isComplete(QString language, QString version) const;
  QCoro::Task<std::optional<MtModelFiles>> readConfig(QString language, QString version) const;
  // Unpacks a zip package off the UI thread; none on any failure, leaving no folder behind.
  QCoro::Task<std::optional<MtModelFiles>> extract(QString language, QString version, QString zipPath,
                                                   std::function<void(double)> progress) const;
  QCoro::Task<> clearOtherVersions(QString language, QString keepVersion) const;
  QCoro::Task<> deleteDownloads(QString language, QString version) const;

  bool isCompleteNow(const QString &language, const QString &version) const;
  std::optional<MtModelFiles> readConfigNow(const QString &language, const QString &version) const;

 private:
  QString root_;
  AppLogger logger_{QStringLiteral("subtitle.mt.store")};
};

}  // namespace ovra
