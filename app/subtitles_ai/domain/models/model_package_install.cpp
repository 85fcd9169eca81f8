/*
 * Takes a package from download through verification to its final name, in a loop where failed
 * downloads and failed checks share one attempt counter. A failed download keeps the partial file
 * for resuming, while a failed check deletes it. The throw callbacks of the plan must not return,
 * since the loop relies on them to leave.
 */
#include "app/subtitles_ai/domain/models/model_package_install.h"

#include "app/subtitles_ai/domain/models/model_package_errors.h"
#include "app/subtitles_ai/domain/models/model_package_files.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace ovra {

QCoro::Task<std::optional<QString>> packageSha256InBackground(QString path) {
  // A package can be hundreds of megabytes: hashing it on the UI thread would freeze the window.
  QFuture<std::optional<QString>> future = QtConcurrent::run([path] { return sha256OfFile(path); });
  co_return co_await future;
}

QCoro::Task<std::optional<QString>> verifyPackage(QString partPath, QString expectedSha256, qint64 expectedSize) {
  const QString expected = expectedSha256.trimmed().toLower();
  // A given digest settles the matter alone, and the size is then not looked at.
  if (!expected.isEmpty()) {
    const std::optional<QString> actual = co_await packageSha256InBackground(partPath);
    // Having no digest to compare counts as a mismatch.
    if (!actual || actual->toLower() != expected) {
      co_return QStringLiteral("字幕生成准备失败，请重试");
    }
    co_return std::nullopt;
  }
  if (expectedSize > 0 && QFileInfo(partPath).size() != expectedSize) {
    co_return QStringLiteral("字幕生成准备不完整，请重试");
  }
  co_return std::nullopt;
}

QCoro::Task<> fetchVerifiedPackage(SubtitleMtDownload &download, PackageInstallPlan &plan) {
  for (int attempt = 1;; ++attempt) {
    plan.attemptNumber = attempt;
    if (plan.cancelled && plan.cancelled()) {
      plan.throwCancelled();
    }
    std::optional<QString> downloadFailure;
    try {
      auto progress = plan.progress;
      auto job = download.downloadWithResume(
          [progress](const DownloadProgress &p) {
            if (progress) {
              // The download fills the first 85 % of the plan's progress: half the bytes received
              // reports 0.425.
              progress(0.85 * p.fraction());
            }
          },
          plan.partPath, plan.url);
      co_await std::move(job);
    } catch (const ModelDownloadError &error) {
      downloadFailure = error.message();
    }
    if (downloadFailure) {
      // Attempts 1 to 3 are retried; a download that fails on the 4th ends the install.
      if (attempt > 3) {
        plan.throwDownload(*downloadFailure);
      }
      if (plan.logRetry) {
        plan.logRetry();
      }
      continue;  // the ".part" stays, so the next attempt resumes it
    }
    const std::optional<QString> mismatch =
        co_await verifyPackage(plan.partPath, plan.expectedSha256, plan.expectedSize);
    if (!mismatch) {
      break;
    }
    if (plan.logMismatch) {
      plan.logMismatch(attempt, *mismatch);
    }
    // A package that is wrong as a whole cannot be resumed: the next attempt downloads it again.
    QFile::remove(plan.partPath);
    // The counter includes failed downloads: after two of those, a first mismatch at attempt 3
    // already ends the install.
    if (attempt > 2) {
      plan.throwMismatch(*mismatch);
    }
  }
  if (plan.cancelBeforeUnpack && plan.cancelled && plan.cancelled()) {
    plan.throwCancelled();
  }
  // QFile::rename does not overwrite, so an older package has to go first.
  if (QFileInfo::exists(plan.zipPath) && !QFile::remove(plan.zipPath)) {
    throw std::runtime_error("cannot replace " + plan.zipPath.toStdString());
  }
  if (!QFile::rename(plan.partPath, plan.zipPath)) {
    throw std::runtime_error("cannot rename " + plan.partPath.toStdString());
  }
}

}  // namespace ovra
