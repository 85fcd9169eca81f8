#include "app/subtitles_ai/subtitle_asr_controller.h"

namespace ovra {

QString toString(SubtitleAsrStage stage) {
  static const char *const names[] = {"idle", "preparingModel", "recognizing", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleAsrStage.") + QString::fromLatin1(names[int(stage)]);
}

QString toString(SubtitleTranslateStage stage) {
  static const char *const names[] = {"idle", "preparingModel", "translating", "ready", "failed"};
  return QStringLiteral("SubtitleTranslateStage.") + QString::fromLatin1(names[int(stage)]);
}

SubtitleAsrController::SubtitleAsrController(QObject *parent) : QObject(parent) {}

void SubtitleAsrController::publish(SubtitleAsrState state) {
  if (disposed_) {
    return;
  }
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

QCoro::Task<> SubtitleAsrController::generate(NetworkGate, Duration duration, bool, QString, QString file, bool,
                                              bool) {
  if (busy_ || disposed_) {
    co_return;
  }
  currentFile_ = file;
  if (duration.count() <= 0) {
    SubtitleAsrState failed;
    failed.stage = SubtitleAsrStage::failed;
    failed.errorMessage = QStringLiteral("视频还没准备好，请稍后再试");
    failed.errorCode = QStringLiteral("ASR_NO_DURATION");
    publish(failed);
    co_return;
  }
  busy_ = true;
  logger_.info(QStringLiteral("subtitle asr started"));
  SubtitleAsrState preparing;
  preparing.stage = SubtitleAsrStage::preparingModel;
  publish(preparing);
  SubtitleAsrState failed;
  failed.stage = SubtitleAsrStage::failed;
  failed.errorMessage = QStringLiteral("该设备暂不支持字幕生成");
  failed.errorCode = QStringLiteral("ASR_FAILED");
  logger_.warning(QStringLiteral("subtitle asr failed"), {}, QStringLiteral("speech recognition not offered"));
  publish(failed);
  busy_ = false;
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

void SubtitleAsrController::dispose() { disposed_ = true; }

}  // namespace ovra
