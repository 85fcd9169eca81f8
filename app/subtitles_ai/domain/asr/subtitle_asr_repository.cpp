/*
 * Turns a model spec into unpacked model files. install groups callers by key in running_ and
 * hands the work to runInstall, which asks the store first, then fetches a verified zip, unpacks
 * it through the store and deletes the download files. Both coroutines use members after
 * suspending, so the repository has to outlive a running install.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"

#include "app/subtitles_ai/domain/models/model_package_errors.h"
#include "app/subtitles_ai/domain/models/model_package_install.h"

namespace ovra {

SubtitleAsrRepository::SubtitleAsrRepository(SubtitleAsrStore store, std::shared_ptr<SubtitleMtDownload> download)
    : store_(std::move(store)), download_(std::move(download)) {}

QCoro::Task<bool> SubtitleAsrRepository::isInstalled(AsrModelSpec spec) const {
  if (!spec.isAvailable()) {
    co_return false;
  }
  co_return store_.resolveNow(spec.model, spec.version).has_value();
}

QCoro::Task<AsrModelFiles> SubtitleAsrRepository::install(AsrModelSpec spec, std::function<bool()> cancelled,
                                                          std::function<void(double)> progress) {
  const QString key = spec.model + QLatin1Char('@') + spec.version + QLatin1Char('@') + spec.url;
  std::shared_ptr<SharedTask<AsrModelFiles>> shared = running_.value(key);
  if (!shared) {
    shared = std::make_shared<SharedTask<AsrModelFiles>>();
    running_.insert(key, shared);
  }
  auto job = shared->run([this, spec, cancelled, progress] { return runInstall(spec, cancelled, progress); });
  AsrModelFiles files = co_await std::move(job);
  // Several callers can resume here from one task. The pointer comparison keeps a late one from
  // removing a newer task: if the first caller removes the entry and a new install inserts
  // another, the second finds a different pointer and leaves it.
  if (!shared->isRunning() && running_.value(key) == shared) {
    running_.remove(key);
  }
  co_return files;
}

QCoro::Task<AsrModelFiles> SubtitleAsrRepository::runInstall(AsrModelSpec spec, std::function<bool()> cancelled,
                                                             std::function<void(double)> progress) {
  // The store is asked before availability, so a package already unpacked is returned even when
  // the spec is unavailable, a case where isInstalled answers false.
  const std::optional<AsrModelFiles> installed = store_.resolveNow(spec.model, spec.version);
  if (installed) {
    co_return *installed;
  }
  if (!spec.isAvailable()) {
    throw ModelPrepareError(QStringLiteral("字幕生成暂时不可用，请稍后再试"));
  }
  co_await store_.clearOtherVersions(spec.model, spec.version);

  PackageInstallPlan plan;
  plan.url = spec.url.trimmed();
  plan.expectedSha256 = spec.sha256;
  plan.expectedSize = spec.sizeBytes;
  plan.partPath = store_.partFile(spec.model, spec.version);
  plan.zipPath = store_.zipFile(spec.model, spec.version);
  plan.cancelled = cancelled;
  plan.progress = progress;
  plan.cancelBeforeUnpack = true;
  plan.throwCancelled = [] { throw ModelPrepareError(QStringLiteral("已取消")); };
  plan.throwMismatch = [](const QString &reason) { throw ModelPrepareError(reason); };
  plan.throwDownload = [](const QString &message) { throw ModelPrepareError(message); };
  const AppLogger logger = logger_;
  // The retry log reads attemptNumber when it fires, not when it is set up. The pointer stays
  // valid because plan lives in this coroutine's frame beyond the awaited fetch.
  PackageInstallPlan *planPtr = &plan;
  plan.logRetry = [logger, planPtr, model = spec.model] {
    logger.info(QStringLiteral("asr model download retry"), {{"model", model}, {"attempt", planPtr->attemptNumber}});
  };
  plan.logMismatch = [logger, model = spec.model](int attempt, const QString &reason) {
    logger.warning(QStringLiteral("asr model verify failed"),
                   {{"model", model}, {"attempt", attempt}, {"reason", reason}});
  };
  co_await fetchVerifiedPackage(*download_, plan);

  std::optional<AsrModelFiles> files;
  // co_await is not allowed in a catch handler, so the failure is kept and rethrown after the
  // downloads are deleted; the deletion runs on success and failure alike.
  std::exception_ptr extractFailure;
  try {
    std::function<void(double)> unpackProgress = [progress](double x) {
      if (progress) {
        // Unpacking fills the last 15% of the bar: x = 0.5 reports 0.925.
        progress(0.85 + 0.15 * x);
      }
    };
    auto unpack = store_.extract(spec.model, spec.version, plan.zipPath, std::move(unpackProgress));
    files = co_await std::move(unpack);
  } catch (...) {
    extractFailure = std::current_exception();
  }
  co_await store_.deleteDownloads(spec.model, spec.version);
  if (extractFailure) {
    std::rethrow_exception(extractFailure);
  }
  if (!files) {
    throw ModelPrepareError(QStringLiteral("字幕生成准备失败，请重试"));
  }
  logger_.info(QStringLiteral("asr model installed"), {{"model", spec.model}, {"version", spec.version}});
  co_return *files;
}

}  // namespace ovra
