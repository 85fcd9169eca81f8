/*
 * Brings a recognition model from the repository into the engine, once before recognition and
 * possibly again for the low-RAM model. The later switch has two halves: a request starts a
 * planning task that only records a target, and the load happens when the planned switch is
 * applied. The halves meet through the scheduler's pending event and planned target. The
 * coroutines hold a QPointer to the scheduler, because it can be destroyed while they are
 * suspended.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_model_loader.h"

#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/background_work_notice.h"
#include "app/subtitles_ai/domain/models/model_package_errors.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace ovra {

QCoro::Task<bool> SubtitleAsrModelLoader::prepare() {
  QPointer<SubtitleAsrScheduler> self(&s_);
  AsrCapabilities caps;
  if (s_.services_.engine) {
    caps = co_await s_.services_.engine->capabilities();
    if (!self) co_return false;
  }
  if (!caps.supported) {
    s_.fail(QStringLiteral("该设备暂不支持字幕生成"));
    co_return false;
  }
  const std::optional<AsrModelSpec> spec = s_.config_.chooseModel(caps.totalRamMb);
  if (!spec || !s_.services_.repository) {
    s_.fail(QStringLiteral("字幕生成暂时不可用，请稍后再试"));
    co_return false;
  }
  // The message is kept here and reported after the try block, once the scheduler is known to be
  // alive still.
  std::optional<QString> failure;
  try {
    s_.currentModel_ = spec->model;
    s_.noticeActive_ = true;
    s_.services_.notice->start(QStringLiteral("正在准备"));
    // The repository may ask this after the scheduler is gone, so a null pointer counts as
    // cancelled.
    auto cancelled = [self] { return !self || self->stopped_ || self->disposed_; };
    auto onProgress = [self](double p) {
      if (!self) return;
      self->services_.notice->update(QStringLiteral("正在准备"), asrPercentOf(p));
      const double q = std::clamp(p, 0.0, 1.0);
      // Listeners hear only of a change in the rounded percent: going from 0.421 to 0.424 stays at
      // 42 and is silent, while 0.426 gives 43 and notifies.
      if (std::lround(100 * q) != std::lround(100 * self->prepareProgress_)) {
        self->prepareProgress_ = q;
        self->notify();
      }
    };
    auto installing = s_.services_.repository->install(*spec, cancelled, onProgress);
    const AsrModelFiles files = co_await std::move(installing);
    if (!self) co_return false;
    auto preparing = s_.services_.engine->prepare(files.encoderPath, files.decoderPath, files.tokensPath,
                                                  int(s_.config_.numThreads));
    co_await std::move(preparing);
    if (!self) co_return false;
    s_.modelFiles_ = files;
  } catch (const ModelPrepareError &error) {
    failure = error.message();
  } catch (const AsrEngineError &error) {
    failure = error.code() == QLatin1String("ASR_CANCELLED") ? QStringLiteral("已停止") : kAsrStartFailed;
  } catch (const std::exception &error) {
    s_.logger_.warning(QStringLiteral("asr prepare failed"), {}, error);
    failure = kAsrStartFailed;
  }
  if (!self) co_return false;
  if (failure) {
    s_.fail(*failure);
    co_return false;
  }
  s_.prepareProgress_ = 1;
  // A stop during preparation is not a failure: the result is false, but no error is set and the
  // phase does not move to recognizing.
  if (s_.stopped_ || s_.disposed_) {
    co_return false;
  }
  s_.phase_ = AsrSchedulerPhase::recognizing;
  s_.notify();
  co_return true;
}

void SubtitleAsrModelLoader::requestSwitch(const QString &reason, const LogData &data) {
  if (s_.pendingPlan_ || s_.degraded_) {
    return;
  }
  // The event must exist before planSwitch is called, because that coroutine starts at once and
  // takes its own reference to it. While it is set, further requests return early.
  s_.pendingPlan_ = std::make_shared<AsyncEvent>();
  planSwitch(reason, data);  // runs beside the pump; the switch itself happens before the next window
}

QCoro::Task<> SubtitleAsrModelLoader::planSwitch(QString reason, LogData data) {
  QPointer<SubtitleAsrScheduler> self(&s_);
  // This reference keeps the event alive even when the scheduler goes away during the planning.
  const std::shared_ptr<AsyncEvent> plan = s_.pendingPlan_;
  try {
    const std::optional<AsrModelSpec> target = s_.config_.modelNamed(s_.config_.lowRamModel);
    // Planning downloads nothing. A target that is not installed is skipped and degraded_ stays
    // false, so a later request can plan again.
    if (!s_.degraded_ && !s_.disposed_ && !s_.stopped_ && target && target->isAvailable() &&
        target->model != s_.currentModel_ && s_.services_.repository) {
      const bool installed = co_await s_.services_.repository->isInstalled(*target);
      if (self) {
        LogData line{{"reason", reason}, {"target", target->model}};
        if (installed && !s_.disposed_ && !s_.stopped_) {
          s_.plannedTarget_ = target;
          s_.degraded_ = true;
          line["language"] = s_.language_.isEmpty() ? QStringLiteral("(auto)") : s_.language_;
          line.update(data);
          s_.logger_.info(QStringLiteral("asr degrade planned"), line);
          s_.notify();
        } else {
          line.update(data);
          s_.logger_.info(QStringLiteral("asr degrade skipped (target not ready)"), line);
        }
      }
    }
  } catch (const std::exception &error) {
    if (self) s_.logger_.warning(QStringLiteral("asr degrade failed"), {}, error);
  }
  // The event is taken down before it fires, and only if it is still this plan's own.
  if (self && s_.pendingPlan_ == plan) {
    s_.pendingPlan_.reset();
  }
  // Fired on success, skip and failure alike, since applyPlannedSwitch may be waiting on it.
  plan->fire();
}

QCoro::Task<> SubtitleAsrModelLoader::applyPlannedSwitch() {
  QPointer<SubtitleAsrScheduler> self(&s_);
  if (const std::shared_ptr<AsyncEvent> plan = s_.pendingPlan_) {
    co_await plan->wait();
    if (!self) co_return;
  }
  // Nothing is loaded when the planning found no target or the target is already the current
  // model.
  if (!s_.plannedTarget_ || s_.plannedTarget_->model == s_.currentModel_) {
    co_return;
  }
  // A copy, because plannedTarget_ is reset below while the target's name is still needed for the
  // log.
  const AsrModelSpec target = *s_.plannedTarget_;
  // A pinned language wins over the detected one: pinned "ja" with detected "en" carries "ja" into
  // the new model. Empty means automatic detection.
  const QString carried = s_.pinnedLanguage_.value_or(s_.language_);
  try {
    auto cancelled = [self] { return !self || self->stopped_; };
    auto resolving = s_.services_.repository->install(target, cancelled);
    const AsrModelFiles files = co_await std::move(resolving);
    if (!self) co_return;
    auto preparing = s_.services_.engine->prepare(files.encoderPath, files.decoderPath, files.tokensPath,
                                                  int(s_.config_.numThreads), carried);
    co_await std::move(preparing);
    if (!self) co_return;
    s_.modelFiles_ = files;
    s_.currentModel_ = target.model;
    s_.plannedTarget_.reset();
    s_.logger_.info(
        QStringLiteral("asr degraded"),
        {{"model", target.model},
         {"language", carried.isEmpty() ? QStringLiteral("(auto)") : carried + QStringLiteral(" (carried)")}});
  } catch (const std::exception &error) {
    if (!self) co_return;
    // The failed target is dropped, so the next call does not try it again. The recorded model and
    // files stay as they were, and degraded_ stays set, which blocks new requests.
    s_.plannedTarget_.reset();
    s_.logger_.warning(QStringLiteral("asr degrade failed"), {}, error);
  }
}

}  // namespace ovra
