/*
 * Runs speech-to-subtitle generation for one file at a time and publishes its progress and end as
 * states. A request passes the busy, switch and duration checks, then a coroutine replays old
 * refunds, fingerprints the file and tests network, device and model. Refusals travel as
 * SubtitleJobError, are followed by a refund, and become a failed or idle state. The engine and
 * translator are released before busy_ is cleared, so runs cannot overlap. The controller may be
 * deleted during an await, hence the repeated checks of a guarded pointer.
 */
#include "app/subtitles_ai/subtitle_asr_controller.h"

#include "app/subtitles_ai/file_fingerprint.h"
#include "app/subtitles_ai/subtitle_asr_config.h"
#include "app/subtitles_ai/subtitle_asr_engine.h"
#include "app/subtitles_ai/subtitle_asr_repository.h"
#include "app/subtitles_ai/subtitle_job_error.h"
#include "app/subtitles_ai/subtitle_translator.h"

#include <QDir>
#include <QPointer>

namespace ovra {

QString toString(SubtitleAsrStage stage) {
  // The stage's number is the index here, so the names must stay in the enum's order.
  static const char *const names[] = {"idle", "preparingModel", "recognizing", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleAsrStage.") + QString::fromLatin1(names[int(stage)]);
}

QString toString(SubtitleTranslateStage stage) {
  static const char *const names[] = {"idle", "preparingModel", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleTranslateStage.") + QString::fromLatin1(names[int(stage)]);
}

SubtitleAsrController::SubtitleAsrController(QObject *parent) : SubtitleAsrController(Services{}, parent) {}

SubtitleAsrController::SubtitleAsrController(Services services, QObject *parent)
    : QObject(parent), services_(std::move(services)) {
  if (!services_.notice) {
    services_.notice = std::make_shared<BackgroundWorkNotice>();
  }
  // Refund markers need both a folder and the charge API. Without either, ledger_ stays null,
  // which is why its users test it first.
  if (!services_.subtitleMtDir.isEmpty() && services_.chargeApi) {
    ledger_ = std::make_unique<SubtitleChargeLedger>(
        QDir(services_.subtitleMtDir).filePath(QStringLiteral("refunds-asr")), services_.chargeApi,
        AppLogger(QStringLiteral("subtitle.asr.controller")),
        SubtitleChargeLedger::LogTexts{QStringLiteral("subtitle asr refunded"), QStringLiteral("subtitle asr refund deferred")});
  }
}

bool SubtitleAsrController::isEnabled() const {
  return !services_.config || services_.config().getBool(QStringLiteral("subtitle.translate.enabled"), false);
}

bool SubtitleAsrController::isWindowRecognizedAt(Duration position) const {
  // A zero window length would divide by zero below, so it answers false. With 30 s windows,
  // position 65 s gives index 2, the third flag; an index past the list also counts as not
  // recognized.
  if (windowLength_.count() <= 0 || position.count() < 0) {
    return false;
  }
  const qint64 index = position / windowLength_;
  return index < windowFlags_.size() && windowFlags_[qsizetype(index)];
}

QCoro::Task<> SubtitleAsrController::resumePendingRefunds(QString userId) {
  if (ledger_) {
    co_await ledger_->resumePendingRefunds(userId);
  }
}

void SubtitleAsrController::fail(const QString &message, const QString &code) {
  // Starting from a fresh state drops the progress and notice of the state it replaces.
  SubtitleAsrState failed;
  failed.stage = SubtitleAsrStage::failed;
  failed.errorMessage = message;
  failed.errorCode = code;
  publish(failed);
}

void SubtitleAsrController::publish(SubtitleAsrState state) {
  if (disposed_) {
    return;
  }
  // The serial rises only with a notice: after serial 2, a state with a notice gets 3, and the
  // states without one that follow keep 3.
  if (state.notice) {
    state.noticeSerial = ++noticeCounter_;
  } else {
    state.noticeSerial = noticeCounter_;
  }
  state.progress = std::clamp(state.progress, 0.0, 1.0);
  state_ = std::move(state);
  emit stateChanged();
}

QCoro::Task<bool> SubtitleAsrController::attachFile(Duration duration, QString file) {
  if (busy_ || disposed_ || duration.count() <= 0 || currentFile_ == file) {
    co_return false;
  }
  // Nothing can have been produced on this device, so there is nothing to restore.
  currentFile_ = file;
  co_return false;
}

QCoro::Task<> SubtitleAsrController::generate(NetworkGate networkGate, Duration duration, bool online, QString userId,
                                              QString file, bool member, bool) {
  if (busy_ || disposed_) {
    co_return;
  }
  currentFile_ = file;
  if (!isEnabled()) {
    fail(QStringLiteral("字幕翻译暂未开放"), QStringLiteral("MT_DISABLED"));
    co_return;
  }
  // Windows are counted in whole milliseconds: a shorter duration would give a run without an end.
  if (duration < std::chrono::milliseconds(1)) {
    fail(QStringLiteral("视频还没准备好，请稍后再试"), QStringLiteral("ASR_NO_DURATION"));
    co_return;
  }
  // Set before the first await, so a second request that arrives while this one is suspended
  // returns at the check above.
  busy_ = true;
  logger_.info(QStringLiteral("subtitle asr started"));
  QPointer<SubtitleAsrController> self(this);
  co_await runGeneration(std::move(networkGate), online, std::move(userId), std::move(file), member);
  if (!self) {
    co_return;
  }
  // Release happens after refused runs too. Its errors are swallowed because busy_ must still be
  // cleared. The final state was already published, so listeners hear of the end while isBusy() is
  // still true.
  if (services_.engine) {
    try {
      co_await services_.engine->release();
    } catch (...) {
    }
  }
  if (self && services_.translator) {
    try {
      co_await services_.translator->releaseModels();
    } catch (...) {
    }
  }
  if (self) {
    busy_ = false;
  }
}

QCoro::Task<> SubtitleAsrController::runGeneration(NetworkGate networkGate, bool online, QString userId, QString file,
                                                   bool member) {
  QPointer<SubtitleAsrController> self(this);
  // C++ forbids co_await inside a catch handler, and the refund below has to be awaited. The
  // handlers therefore only keep the error, and it is dealt with after the try block.
  std::optional<SubtitleJobError> refused;
  std::exception_ptr unexpected;
  try {
    co_await resumePendingRefunds(userId);
    if (!self) co_return;
    const QString fileHash = co_await fileFingerprint(file);
    if (!self) co_return;
    const SubtitleAsrConfig config =
        SubtitleAsrConfig::fromConfig(services_.config ? services_.config() : RemoteConfig::bundled());
    logger_.debug(QStringLiteral("subtitle asr file"), {{"fileHash", fileHash}, {"modelKey", config.modelKey()}});
    // Being offline stops only non-members; a member goes on to the device checks.
    if (!online && !member) {
      throw SubtitleJobError(QStringLiteral("需要联网确认本次翻译，连接网络后再试"), QStringLiteral("MT_NEED_NETWORK"));
    }
    // What the device offers decides before anything is downloaded or charged.
    AsrCapabilities caps;
    if (services_.engine) {
      caps = co_await services_.engine->capabilities();
      if (!self) co_return;
    }
    const std::optional<AsrModelSpec> model = config.chooseModel(caps.totalRamMb);
    // A closed network gate matters only if the chosen model would still have to be downloaded; an
    // installed model passes. An empty gate counts as open, and an unsupported device or missing
    // model gets its own message below.
    if (networkGate && !networkGate() && caps.supported && model && services_.repository) {
      const bool installed = co_await services_.repository->isInstalled(*model);
      if (!self) co_return;
      if (!installed) {
        throw SubtitleJobError(QStringLiteral("连接 Wi-Fi 后可继续生成字幕"), QStringLiteral("MT_WIFI_ONLY"));
      }
    }
    if (!caps.supported) {
      throw SubtitleJobError(QStringLiteral("该设备暂不支持字幕生成"), QStringLiteral("ASR_FAILED"));
    }
    if (!model) {
      throw SubtitleJobError(QStringLiteral("字幕生成暂时不可用，请稍后再试"), QStringLiteral("ASR_FAILED"));
    }
    // The window-by-window recognition pipeline is not part of this build; a device that offers the
    // recogniser is told that generation is not available rather than shown a run that cannot finish.
    logger_.warning(QStringLiteral("subtitle asr failed"), {}, QStringLiteral("recognition pipeline not available"));
    throw SubtitleJobError(QStringLiteral("该设备暂不支持字幕生成"), QStringLiteral("ASR_FAILED"));
  } catch (const SubtitleJobError &error) {
    refused = error;
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (!self) {
    co_return;
  }
  if (ledger_) {
    // The refund is awaited before the end is published, and for cancelled and unexpected ends as
    // well as refusals.
    co_await ledger_->refundCharge(userId);
    if (!self) co_return;
  }
  if (refused) {
    // Cancelling is the user's wish rather than an error, so it returns to idle with no message.
    if (refused->code() != QLatin1String("MT_CANCELLED")) {
      fail(refused->message(), refused->code());
    } else {
      publish(SubtitleAsrState::idle());
    }
  } else if (unexpected) {
    logger_.warning(QStringLiteral("subtitle asr failed"), {}, unexpected);
    fail(QStringLiteral("字幕生成失败，请重试"), QStringLiteral("ASR_FAILED"));
  }
}

QCoro::Task<bool> SubtitleAsrController::clearGeneratedSubtitle(QString file) {
  if (busy_ || disposed_) {
    co_return false;
  }
  currentFile_ = file;
  publish(SubtitleAsrState::idle());
  logger_.info(QStringLiteral("subtitle asr generated subtitle cleared"));
  co_return true;
}

// This does not stop a run under way: the run goes on to its release steps, while publish drops
// its states and new requests are turned away.
void SubtitleAsrController::dispose() { disposed_ = true; }

}  // namespace ovra
