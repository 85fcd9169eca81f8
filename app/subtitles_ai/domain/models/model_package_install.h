#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles_ai/domain/models/subtitle_mt_download.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// What differs between installing a recognition and a translation package; the steps are the same.
struct PackageInstallPlan {
  QString url;
  QString expectedSha256;   // checked when not blank
  qint64 expectedSize = 0;  // checked when no digest is given and it is positive
  QString partPath;
  QString zipPath;
  std::function<bool()> cancelled;
  std::function<void(double)> progress;  // may be empty
  // Each throws the caller's own error type.
  std::function<void()> throwCancelled;
  std::function<void(const QString &reason)> throwMismatch;
  std::function<void(const QString &message)> throwDownload;
  std::function<void()> logRetry;  // (attempt passed through attemptNumber)
  std::function<void(int attempt, const QString &reason)> logMismatch;
  int attemptNumber = 0;  // the running attempt, readable by the log callbacks
  bool cancelBeforeUnpack = false;
};

// Downloads (with resume) and verifies a package into plan.zipPath: up to four download attempts, and a
// digest or size mismatch ends it at the third. The digest is computed off the UI thread.
QCoro::Task<> fetchVerifiedPackage(SubtitleMtDownload &download, PackageInstallPlan &plan);

// The failure text of a package's verification, or none: "字幕生成准备失败，请重试" for a digest that
// differs, "字幕生成准备不完整，请重试" for a size that differs.
QCoro::Task<std::optional<QString>> verifyPackage(QString partPath, QString expectedSha256, qint64 expectedSize);

// Runs work on a pool thread and resumes on the calling thread with its result.
QCoro::Task<std::optional<QString>> packageSha256InBackground(QString path);

}  // namespace ovra
