#include "app/player/ui/player_subtitle_state.h"

#include "app/player/domain/player_service.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"

#include <QTimer>

namespace ovra {

namespace {

const QString kBusyNotice = QStringLiteral("正在生成中文字幕，请稍候");
const QString kNotDownloadedNotice = QStringLiteral("下载完成后可生成中文字幕");

}  // namespace

SubtitleAsrController *PlayerSubtitleState::asrController() {
  if (!asrListening_) {
    asrListening_ = true;
    asr_ = host_.readAsrController();
    if (asr_) {
      asrListener_ = connect(asr_.data(), &SubtitleAsrController::stateChanged, this,
                             &PlayerSubtitleState::onAsrStateChanged);
      // A state published before the listener existed is handled on the next turn of the loop.
      QTimer::singleShot(0, this, &PlayerSubtitleState::bindAsrToCurrentFile);
    }
  }
  return asr_.data();
}

SubtitleMtController *PlayerSubtitleState::mtController() {
  if (!mtListening_) {
    mtListening_ = true;
    mt_ = host_.readMtController();
    if (mt_) {
      mtListener_ = connect(mt_.data(), &SubtitleMtController::stateChanged, this,
                            &PlayerSubtitleState::onMtStateChanged);
    }
  }
  return mt_.data();
}

bool PlayerSubtitleState::isAsrOnCurrentFile(const SubtitleAsrController *controller) const {
  const auto file = currentFile();
  return controller && file && controller->currentFile() == file;
}

bool PlayerSubtitleState::isMtOnCurrentFile(const SubtitleMtController *controller) const {
  const auto file = currentFile();
  return controller && file && controller->currentVideoPath() == file;
}

bool PlayerSubtitleState::isFileComplete() const {
  const auto session = host_.session();
  if (!session) {
    return false;
  }
  return host_.streamingSessionComplete(session->taskId).value_or(session->complete);
}

std::optional<SubtitleTranslateRow> PlayerSubtitleState::subtitleRowState() {
  SubtitleAsrController *asr = asrController();
  SubtitleMtController *mt = mtController();
  SubtitleRowInputs inputs;
  inputs.enabled = host_.remoteConfig().getBool(QStringLiteral("subtitle.translate.enabled"), true);
  inputs.hasSource = translationSourceTrack().has_value();
  inputs.signedIn = host_.currentUserId().has_value();
  inputs.complete = isFileComplete();
  if (isAsrOnCurrentFile(asr)) {
    inputs.generationOnFile = asr->state();
  }
  if (isMtOnCurrentFile(mt)) {
    inputs.translationOnFile = mt->state();
  }
  return subtitleRowFor(inputs);
}

QCoro::Task<> PlayerSubtitleState::onAiSubtitleTapped() {
  const auto file = currentFile();
  if (!file) {
    co_return;
  }
  SubtitleAsrController *asr = asrController();
  SubtitleMtController *mt = mtController();
  if ((asr && asr->isBusy()) || (mt && mt->isBusy())) {
    toast(kBusyNotice);
    co_return;
  }
  const std::optional<QString> user = host_.currentUserId();
  const std::optional<SubtitleTrack> source = translationSourceTrack();
  if (!source && isAsrOnCurrentFile(asr) && asr->state().stage == SubtitleAsrStage::ready) {
    co_await regenerateAiSubtitle();
    co_return;
  }
  if (source && isMtOnCurrentFile(mt) && mt->state().stage == SubtitleTranslateStage::ready) {
    if (!user) {
      co_await goToLogin();
      co_return;
    }
    const Guard guard(this);
    const bool confirmed = co_await confirmSubtitleBilling();
    if (confirmed && alive(guard)) {
      co_await translateSourceTrack(*file, *source, *user);
    }
    co_return;
  }
  if (!source && !isFileComplete()) {
    toast(kNotDownloadedNotice);
    co_return;
  }
  if (!user) {
    co_await goToLogin();
    co_return;
  }
  if (source) {
    co_await translateSourceTrack(*file, *source, *user);
    co_return;
  }
  co_await startAiSubtitle(*file, *user);
}

QCoro::Task<> PlayerSubtitleState::startAiSubtitle(QString file, QString userId, bool regenerate) {
  QPointer<SubtitleAsrController> asr = asrController();
  if (!asr || asr->isBusy()) {
    co_return;
  }
  if (!isFileComplete()) {
    toast(kNotDownloadedNotice);
    co_return;
  }
  PlayerService *player = host_.playerService();
  const std::optional<std::chrono::microseconds> duration =
      player ? player->currentState().duration : std::nullopt;
  if (!duration || duration->count() <= 0) {
    toast(QStringLiteral("视频还没准备好，请稍后再试"));
    co_return;
  }
  resetGeneratedBookkeeping();
  const SubtitleDeviceState device = host_.deviceStateReader()();
  const std::function<bool()> gate = makeNetworkGate();
  const Guard guard(this);
  const bool member = co_await host_.readIsVipMember();
  if (!alive(guard) || !asr) {
    co_return;
  }
  const bool online = !device.supported || device.connected;
  auto run = asr->generate(gate, *duration, online, userId, file, member, regenerate);
  co_await std::move(run);
}

QCoro::Task<> PlayerSubtitleState::regenerateAiSubtitle() {
  const auto file = currentFile();
  if (!file) {
    co_return;
  }
  SubtitleAsrController *asr = asrController();
  if (!asr) {
    co_return;
  }
  if (asr->isBusy()) {
    toast(kBusyNotice);
    co_return;
  }
  if (asr->state().stage != SubtitleAsrStage::ready) {
    co_return;
  }
  const std::optional<QString> user = host_.currentUserId();
  if (!user) {
    co_await goToLogin();
    co_return;
  }
  const Guard guard(this);
  const bool confirmed = co_await confirmSubtitleBilling();
  if (confirmed && alive(guard)) {
    co_await startAiSubtitle(*file, *user, true);
  }
}

QCoro::Task<> PlayerSubtitleState::translateSourceTrack(QString file, SubtitleTrack track, QString userId) {
  const Guard guard(this);
  co_await runTranslation(file, track, userId, std::nullopt);
  if (!alive(guard) || !mt_ || mt_->state().errorCode != u"MT_LANGUAGE_UNKNOWN") {
    co_return;
  }
  const std::optional<QString> language = co_await pickSourceLanguage();
  if (!language || !alive(guard)) {
    co_return;
  }
  co_await runTranslation(file, track, userId, language);
}

QCoro::Task<> PlayerSubtitleState::runTranslation(QString file, SubtitleTrack track, QString userId,
                                                  std::optional<QString> language) {
  QPointer<SubtitleMtController> mt = mtController();
  if (!mt) {
    co_return;
  }
  const SubtitleDeviceState device = host_.deviceStateReader()();
  const std::function<bool()> gate = makeNetworkGate();
  const Guard guard(this);
  const bool member = co_await host_.readIsVipMember();
  if (!alive(guard) || !mt) {
    co_return;
  }
  const bool online = !device.supported || device.connected;
  auto run = mt->translateTrack(gate, online, language, track, userId, file, member);
  co_await std::move(run);
}

QCoro::Task<bool> PlayerSubtitleState::confirmSubtitleBilling() {
  const RemoteConfig config = host_.remoteConfig();
  const qint64 freePerDay = config.getInt(QStringLiteral("subtitle.translate.freePerDay"), 1);
  const qint64 crystalPerVideo = config.getInt(QStringLiteral("subtitle.translate.crystalPerVideo"), 30);
  SubtitleConfirm request;
  request.title = QStringLiteral("重新生成中文字幕");
  request.text = QStringLiteral("重新生成会重新计费：会员免费；非会员每天前 %1 个视频免费，超出后每个 %2 晶石。")
                     .arg(freePerDay)
                     .arg(crystalPerVideo);
  request.confirmLabel = QStringLiteral("重新生成");
  const bool confirmed = co_await host_.confirm(request);
  co_return confirmed;
}

QCoro::Task<> PlayerSubtitleState::goToLogin() {
  const Guard guard(this);
  co_await host_.pushLogin();
  if (alive(guard)) {
    host_.rebuild();
  }
}

std::function<bool()> PlayerSubtitleState::makeNetworkGate() const {
  // Built from the app-wide readers only: a run may ask long after the page has gone.
  std::function<SubtitleDeviceState()> device = host_.deviceStateReader();
  std::function<bool()> wifiOnly = host_.wifiOnlyReader();
  return [device, wifiOnly] {
    if (!wifiOnly || !wifiOnly()) {
      return true;
    }
    const SubtitleDeviceState state = device ? device() : SubtitleDeviceState{};
    if (!state.supported) {
      return true;
    }
    if (!state.connected) {
      return false;
    }
    return !state.metered;
  };
}

QCoro::Task<> PlayerSubtitleState::switchBilingual(bool bilingual) {
  if (!mt_) {
    co_return;
  }
  auto exporting = mt_->exportTrack(bilingual);
  co_await std::move(exporting);
}

void PlayerSubtitleState::onAsrStateChanged() {
  SubtitleAsrController *asr = asr_.data();
  if (!asr) {
    return;
  }
  const bool onFile = isAsrOnCurrentFile(asr);
  const SubtitleAsrState state = asr->state();
  if (onFile && state.notice && state.noticeSerial != lastSeenAsrNoticeSerial_) {
    lastSeenAsrNoticeSerial_ = state.noticeSerial;
    toast(*state.notice);
  }
  if (onFile && state.liveTrackPath && state.liveTrackRevision != lastSeenLiveRevision_) {
    lastSeenLiveRevision_ = state.liveTrackRevision;
    showLiveOriginalTrack(*state.liveTrackPath);  // runs on; it re-checks the page after each wait
  }
  if (onFile && state.stage == SubtitleAsrStage::ready && state.outputPath &&
      state.outputPath != lastAppliedGeneratedOutput_) {
    lastAppliedGeneratedOutput_ = state.outputPath;
    if (const auto session = host_.session()) {
      showGeneratedSubtitle(*session, *state.outputPath);
    }
  }
  if (host_.isMounted() && host_.subtitlePanelOpen()) {
    host_.rebuild();
  }
}

void PlayerSubtitleState::onMtStateChanged() {
  SubtitleMtController *mt = mt_.data();
  if (!mt) {
    return;
  }
  const SubtitleTranslateState state = mt->state();
  const bool onFile = isMtOnCurrentFile(mt);
  if (state.stage == SubtitleTranslateStage::preparingModel || state.stage == SubtitleTranslateStage::translating) {
    lastAppliedTranslationOutput_.reset();
  }
  if (state.notice && state.noticeSerial != lastSeenMtNoticeSerial_ && onFile) {
    lastSeenMtNoticeSerial_ = state.noticeSerial;
    toast(*state.notice);
  }
  if (state.stage == SubtitleTranslateStage::ready && state.outputPath && onFile &&
      (state.outputPath != lastAppliedTranslationOutput_ || state.bilingual != lastSeenTranslationBilingual_)) {
    lastAppliedTranslationOutput_ = state.outputPath;
    lastSeenTranslationBilingual_ = state.bilingual;
    applyTranslatedSubtitle(*state.outputPath);
  }
  if (host_.isMounted() && host_.subtitlePanelOpen()) {
    host_.rebuild();
  }
}

void PlayerSubtitleState::bindAsrToCurrentFile() {
  if (!host_.isMounted()) {
    return;
  }
  onAsrStateChanged();
  SubtitleAsrController *asr = asr_.data();
  const auto file = currentFile();
  if (!asr || !file || asr->currentFile() == file) {
    return;
  }
  PlayerService *player = host_.playerService();
  const auto duration = player ? player->currentState().duration : std::nullopt;
  if (duration && duration->count() > 0) {
    attachAsr(*file, *duration);
  } else {
    pendingAttachPath_ = file;
  }
}

QCoro::Task<> PlayerSubtitleState::attachAsr(QString path, std::chrono::microseconds duration) {
  if (pendingAttachPath_ == path) {
    pendingAttachPath_.reset();
  }
  QPointer<SubtitleAsrController> asr = asr_;
  if (!asr || !host_.isMounted() || currentFile() != path) {
    co_return;
  }
  const Guard guard(this);
  auto attaching = asr->attachFile(duration, path);
  const bool restored = co_await std::move(attaching);
  if (restored && alive(guard) && currentFile() == path) {
    onAsrStateChanged();
  }
}

void PlayerSubtitleState::onPlayerState(const NativePlayerState &state) {
  // The generation run translates, and recognises, the window under the playback position first.
  if (asr_) {
    asr_->updatePlaybackPosition(state.position);
  }
  if (pendingAttachPath_ && state.duration && state.duration->count() > 0 && currentFile() == pendingAttachPath_) {
    attachAsr(*pendingAttachPath_, *state.duration);
  }
}

void PlayerSubtitleState::resetGeneratedBookkeeping() {
  lastAppliedGeneratedOutput_.reset();
  lastSeenLiveRevision_ = 0;
}

}  // namespace ovra
