/*
 * Connects one player page to the two controllers: it gathers their states for the row rule, turns
 * taps into runs and carries results back to the page. A run passes through prepareRun before its
 * controller starts; progress returns by stateChanged to the two handlers, which compare serials,
 * revisions and paths with the last ones seen, so a repeated signal does not apply the same thing
 * twice. Since the page or the row can vanish during any wait, coroutines that go on using the row
 * hold a guard and test it first.
 */
#include "app/subtitles_ai/ui/subtitle_ai_row_state.h"

#include "app/player/domain/player_service.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/ui/asr_generating_badge.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"

#include <QTimer>

namespace ovra {

namespace {

const QString kBusyNotice = QStringLiteral("正在生成中文字幕，请稍候");
const QString kNotDownloadedNotice = QStringLiteral("下载完成后可生成中文字幕");

}  // namespace

SubtitleAiRowState::SubtitleAiRowState(PlayerSubtitleAiPage &page, SubtitleAsrController *asr, SubtitleMtController *mt,
                                       QObject *parent)
    : PlayerSubtitleAi(parent), page_(page), asrService_(asr), mtService_(mt) {}

SubtitleAiRowState::~SubtitleAiRowState() { detach(); }

// The listening flags stay set, so a later read of a controller returns it without connecting
// again.
void SubtitleAiRowState::detach() {
  QObject::disconnect(asrListener_);
  QObject::disconnect(mtListener_);
}

SubtitleAsrController *SubtitleAiRowState::asrController() {
  // The flag is set even when no controller was given, so connecting is attempted once. Later
  // calls return the tracked pointer, which becomes null if the controller is destroyed.
  if (!asrListening_) {
    asrListening_ = true;
    asr_ = asrService_;
    if (asr_) {
      asrListener_ =
          connect(asr_.data(), &SubtitleAsrController::stateChanged, this, &SubtitleAiRowState::onAsrStateChanged);
      // A state published before the listener existed is handled on the next turn of the loop.
      QTimer::singleShot(0, this, &SubtitleAiRowState::bindAsrToCurrentFile);
    }
  }
  return asr_.data();
}

SubtitleMtController *SubtitleAiRowState::mtController() {
  if (!mtListening_) {
    mtListening_ = true;
    mt_ = mtService_;
    if (mt_) {
      mtListener_ =
          connect(mt_.data(), &SubtitleMtController::stateChanged, this, &SubtitleAiRowState::onMtStateChanged);
    }
  }
  return mt_.data();
}

// False without a controller or an open file, so a caller may read the controller's state after a
// true result without a null check of its own.
bool SubtitleAiRowState::isAsrOnCurrentFile(const SubtitleAsrController *controller) const {
  const auto file = page_.currentFile();
  return controller && file && controller->currentFile() == file;
}

bool SubtitleAiRowState::isMtOnCurrentFile(const SubtitleMtController *controller) const {
  const auto file = page_.currentFile();
  return controller && file && controller->currentVideoPath() == file;
}

bool SubtitleAiRowState::isFileComplete() const {
  const auto session = host().session();
  if (!session) {
    return false;
  }
  // An answer from the streaming session takes precedence, even when it is false; the flag in the
  // session counts only when there is no answer.
  return host().streamingSessionComplete(session->taskId).value_or(session->complete);
}

QWidget *SubtitleAiRowState::rowView(const SubtitleTranslateRow &row, SubtitleAiRowHandlers handlers, QWidget *parent) {
  return new SubtitleAiRowView(row, std::move(handlers), parent);
}

// Reading the row also starts the listening, because both controllers are fetched through their
// lazy getters. A controller working on another file leaves its input empty, so that work does not
// appear on this page.
std::optional<SubtitleTranslateRow> SubtitleAiRowState::subtitleRowState() {
  SubtitleAsrController *asr = asrController();
  SubtitleMtController *mt = mtController();
  SubtitleRowInputs inputs;
  inputs.enabled = host().remoteConfig().getBool(QStringLiteral("subtitle.translate.enabled"), true);
  inputs.hasSource = page_.translationSourceTrack().has_value();
  inputs.signedIn = host().currentUserId().has_value();
  inputs.complete = isFileComplete();
  if (isAsrOnCurrentFile(asr)) {
    inputs.generationOnFile = asr->state();
  }
  if (isMtOnCurrentFile(mt)) {
    inputs.translationOnFile = mt->state();
  }
  return subtitleRowFor(inputs);
}

// The order of the checks decides what a tap means: a busy controller refuses it, a finished
// product means doing the work again after a billing question, and the first-time paths come last,
// where a source track leads to translation and its absence to generation.
QCoro::Task<> SubtitleAiRowState::onAiSubtitleTapped() {
  const auto file = page_.currentFile();
  if (!file) {
    co_return;
  }
  SubtitleAsrController *asr = asrController();
  SubtitleMtController *mt = mtController();
  // Asked without the file test, so a run for another video also blocks a new one here.
  if ((asr && asr->isBusy()) || (mt && mt->isBusy())) {
    page_.toast(kBusyNotice);
    co_return;
  }
  const std::optional<QString> user = host().currentUserId();
  const std::optional<SubtitleTrack> source = page_.translationSourceTrack();
  // No sign-in or billing check is needed at this point, since regenerateAiSubtitle makes both.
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
    // The row may be destroyed while the question is open, so the guard is tested before the
    // member call.
    if (confirmed && alive(guard)) {
      co_await translateSourceTrack(*file, *source, *user);
    }
    co_return;
  }
  // Only generation needs the whole file; an existing source track can be translated while the
  // download goes on.
  if (!source && !isFileComplete()) {
    page_.toast(kNotDownloadedNotice);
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

QCoro::Task<> SubtitleAiRowState::startAiSubtitle(QString file, QString userId, bool regenerate) {
  // Tracked instead of raw, because the controller may be destroyed during the wait in prepareRun;
  // it is tested again afterwards.
  QPointer<SubtitleAsrController> asr = asrController();
  if (!asr || asr->isBusy()) {
    co_return;
  }
  if (!isFileComplete()) {
    page_.toast(kNotDownloadedNotice);
    co_return;
  }
  PlayerService *player = host().playerService();
  const std::optional<std::chrono::microseconds> duration = player ? player->currentState().duration : std::nullopt;
  if (!duration || duration->count() <= 0) {
    page_.toast(QStringLiteral("视频还没准备好，请稍后再试"));
    co_return;
  }
  // Forgetting the last output lets the new run's product be shown even if it has the same path as
  // the previous one; onAsrStateChanged would otherwise take it as already applied.
  resetGeneratedBookkeeping();
  const std::optional<RunStart> start = co_await prepareRun();
  if (!start || !asr) {
    co_return;
  }
  auto run = asr->generate(start->gate, *duration, start->online, userId, file, start->member, regenerate);
  // Nothing of the row is touched after this wait, so no guard is needed here.
  co_await std::move(run);
}

QCoro::Task<> SubtitleAiRowState::regenerateAiSubtitle() {
  const auto file = page_.currentFile();
  if (!file) {
    co_return;
  }
  SubtitleAsrController *asr = asrController();
  if (!asr) {
    co_return;
  }
  if (asr->isBusy()) {
    page_.toast(kBusyNotice);
    co_return;
  }
  // Outside the ready stage there is no finished product to replace, and the request is dropped
  // without a notice.
  if (asr->state().stage != SubtitleAsrStage::ready) {
    co_return;
  }
  const std::optional<QString> user = host().currentUserId();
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

// Translates in at most two runs: the first gives no language, and if it ends with
// MT_LANGUAGE_UNKNOWN the user is asked for one and the second run uses it. Dismissing the choice
// stops there, and an error of the second run is not retried.
QCoro::Task<> SubtitleAiRowState::translateSourceTrack(QString file, SubtitleTrack track, QString userId) {
  const Guard guard(this);
  co_await runTranslation(file, track, userId, std::nullopt);
  // The guard has to be the first test, because mt_ is a member and must not be read on a
  // destroyed row.
  if (!alive(guard) || !mt_ || mt_->state().errorCode != u"MT_LANGUAGE_UNKNOWN") {
    co_return;
  }
  const std::optional<QString> language = co_await host().chooseSourceLanguage();
  if (!language || !alive(guard)) {
    co_return;
  }
  co_await runTranslation(file, track, userId, language);
}

QCoro::Task<> SubtitleAiRowState::runTranslation(QString file, SubtitleTrack track, QString userId,
                                                 std::optional<QString> language) {
  QPointer<SubtitleMtController> mt = mtController();
  if (!mt) {
    co_return;
  }
  const std::optional<RunStart> start = co_await prepareRun();
  // An empty start means the row or its page has gone; the controller is tested separately because
  // it can disappear on its own.
  if (!start || !mt) {
    co_return;
  }
  auto run = mt->translateTrack(start->gate, start->online, language, track, userId, file, start->member);
  co_await std::move(run);
}

QCoro::Task<std::optional<SubtitleAiRowState::RunStart>> SubtitleAiRowState::prepareRun() {
  const SubtitleDeviceState device = host().deviceStateReader()();
  // A device reported as unsupported counts as online: supported false gives true whatever
  // connected says, while supported true with connected false gives false.
  RunStart start{makeNetworkGate(), !device.supported || device.connected, false};
  const Guard guard(this);
  // start lives in the coroutine frame, so storing the answer before the guard is tested touches
  // nothing of the row.
  start.member = co_await host().readIsVipMember();
  if (!alive(guard)) {
    co_return std::nullopt;
  }
  co_return start;
}

QCoro::Task<bool> SubtitleAiRowState::confirmSubtitleBilling() {
  const RemoteConfig config = host().remoteConfig();
  // The second arguments apply when the configuration has no value; with them the text promises 1
  // free video a day and names a price of 30 for each further one.
  const qint64 freePerDay = config.getInt(QStringLiteral("subtitle.translate.freePerDay"), 1);
  const qint64 crystalPerVideo = config.getInt(QStringLiteral("subtitle.translate.crystalPerVideo"), 30);
  SubtitleConfirm request;
  request.title = QStringLiteral("重新生成中文字幕");
  request.text = QStringLiteral("重新生成会重新计费：会员免费；非会员每天前 %1 个视频免费，超出后每个 %2 晶石。")
                     .arg(freePerDay)
                     .arg(crystalPerVideo);
  request.confirmLabel = QStringLiteral("重新生成");
  const bool confirmed = co_await host().confirm(request);
  co_return confirmed;
}

// The row is rebuilt after the login page whatever its outcome, and the action that led here is
// not resumed, so the user has to tap again.
QCoro::Task<> SubtitleAiRowState::goToLogin() {
  const Guard guard(this);
  co_await host().pushLogin();
  if (alive(guard)) {
    host().rebuild();
  }
}

std::function<bool()> SubtitleAiRowState::makeNetworkGate() const {
  // Built from the app-wide readers only: a run may ask long after the page has gone.
  std::function<SubtitleDeviceState()> device = host().deviceStateReader();
  std::function<bool()> wifiOnly = host().wifiOnlyReader();
  // Both readers are called at each query, so a changed setting or network counts from the next
  // query on. With Wi-Fi only switched on, a metered connection or none gives false, an unmetered
  // one gives true, and an unsupported device gives true.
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

// Uses mt_ directly, so nothing happens before the row has first read the translation controller.
QCoro::Task<> SubtitleAiRowState::switchBilingual(bool bilingual) {
  if (!mt_) {
    co_return;
  }
  auto exporting = mt_->exportTrack(bilingual);
  co_await std::move(exporting);
}

void SubtitleAiRowState::onAsrStateChanged() {
  SubtitleAsrController *asr = asr_.data();
  if (!asr) {
    return;
  }
  const bool onFile = isAsrOnCurrentFile(asr);
  const SubtitleAsrState state = asr->state();
  // The serial identifies a notice, not its text: the same wording appears again under a new
  // serial, while further signals with the old one are ignored.
  if (onFile && state.notice && state.noticeSerial != lastSeenAsrNoticeSerial_) {
    lastSeenAsrNoticeSerial_ = state.noticeSerial;
    page_.toast(*state.notice);
  }
  // Compared by revision, so an unchanged path with a new revision is still passed to the page.
  if (onFile && state.liveTrackPath && state.liveTrackRevision != lastSeenLiveRevision_) {
    lastSeenLiveRevision_ = state.liveTrackRevision;
    page_.showLiveOriginalTrack(*state.liveTrackPath,
                                state.language.value_or(QString()));  // runs on; it re-checks the page after each wait
  }
  if (onFile && state.stage == SubtitleAsrStage::ready && state.outputPath &&
      state.outputPath != lastAppliedGeneratedOutput_) {
    // Recorded before the page is called, so a stateChanged arriving during that call finds the
    // output already handled.
    lastAppliedGeneratedOutput_ = state.outputPath;
    if (const auto session = host().session()) {
      page_.showGeneratedSubtitle(*session, *state.outputPath);
    }
  }
  if (host().isMounted() && host().subtitlePanelOpen()) {
    host().rebuild();
  }
}

void SubtitleAiRowState::onMtStateChanged() {
  SubtitleMtController *mt = mt_.data();
  if (!mt) {
    return;
  }
  const SubtitleTranslateState state = mt->state();
  const bool onFile = isMtOnCurrentFile(mt);
  // A new run forgets the last product, so output written to the same path is applied again once
  // it is ready.
  if (state.stage == SubtitleTranslateStage::preparingModel || state.stage == SubtitleTranslateStage::translating) {
    lastAppliedTranslationOutput_.reset();
  }
  if (state.notice && state.noticeSerial != lastSeenMtNoticeSerial_ && onFile) {
    lastSeenMtNoticeSerial_ = state.noticeSerial;
    page_.toast(*state.notice);
  }
  // The bilingual flag is compared as well as the path: after a switch, an export under the same
  // path would otherwise look already applied.
  if (state.stage == SubtitleTranslateStage::ready && state.outputPath && onFile &&
      (state.outputPath != lastAppliedTranslationOutput_ || state.bilingual != lastSeenTranslationBilingual_)) {
    lastAppliedTranslationOutput_ = state.outputPath;
    lastSeenTranslationBilingual_ = state.bilingual;
    page_.applyTranslatedSubtitle(*state.outputPath);
  }
  if (host().isMounted() && host().subtitlePanelOpen()) {
    host().rebuild();
  }
}

// Queued by asrController for the next turn of the loop. It first handles the controller's present
// state, then attaches this page's file if the controller is not on it. Without a positive
// duration the path waits in pendingAttachPath_ until onPlayerState receives one.
void SubtitleAiRowState::bindAsrToCurrentFile() {
  if (!host().isMounted()) {
    return;
  }
  onAsrStateChanged();
  SubtitleAsrController *asr = asr_.data();
  const auto file = page_.currentFile();
  if (!asr || !file || asr->currentFile() == file) {
    return;
  }
  PlayerService *player = host().playerService();
  const auto duration = player ? player->currentState().duration : std::nullopt;
  if (duration && duration->count() > 0) {
    // The task is not awaited; a QCoro task starts at once and runs on after its handle is
    // dropped, so attachAsr makes its own lifetime checks.
    attachAsr(*file, *duration);
  } else {
    pendingAttachPath_ = file;
  }
}

QCoro::Task<> SubtitleAiRowState::attachAsr(QString path, std::chrono::microseconds duration) {
  // Cleared before the wait, so player states arriving meanwhile do not start a second attach. The
  // path parameter is a copy and survives the reset of the optional it may have come from.
  if (pendingAttachPath_ == path) {
    pendingAttachPath_.reset();
  }
  QPointer<SubtitleAsrController> asr = asr_;
  if (!asr || !host().isMounted() || page_.currentFile() != path) {
    co_return;
  }
  const Guard guard(this);
  auto attaching = asr->attachFile(duration, path);
  const bool restored = co_await std::move(attaching);
  // The page may have moved to another file during the wait, so the path is compared again before
  // the restored state is handled.
  if (restored && alive(guard) && page_.currentFile() == path) {
    onAsrStateChanged();
  }
}

void SubtitleAiRowState::onPlayerState(const NativePlayerState &state) {
  // The generation run translates, and recognises, the window under the playback position first.
  if (asr_) {
    asr_->updatePlaybackPosition(state.position);
  }
  // If the page shows another file by now, the pending path is left alone and nothing is attached.
  if (pendingAttachPath_ && state.duration && state.duration->count() > 0 &&
      page_.currentFile() == pendingAttachPath_) {
    attachAsr(*pendingAttachPath_, *state.duration);
  }
}

bool SubtitleAiRowState::isGenerating() {
  SubtitleAsrController *asr = asrController();
  return asr && asr->isBusy();
}

bool SubtitleAiRowState::isOwnExport(const QString &path) const {
  // The translation controller's cache holds the record of every Chinese SRT the app wrote.
  return mtService_ && mtService_->cache().isOwnExport(path);
}

QCoro::Task<> SubtitleAiRowState::clearGeneratedSubtitle(QString path, QString video) {
  if (asr_) {
    const Guard guard(this);
    auto clearing = asr_->clearGeneratedSubtitle(video);
    co_await std::move(clearing);
    if (!alive(guard)) {
      co_return;
    }
  }
  // Reset after the wait, so whatever onAsrStateChanged recorded during the clearing is forgotten
  // too.
  resetGeneratedBookkeeping();
  lastAppliedTranslationOutput_.reset();
  if (mt_) {
    mt_->clearExportedProduct(path, video);
  }
}

void SubtitleAiRowState::onSeek(std::chrono::microseconds position) {
  // Goes to the controller as given, not to asr_, so a seek reaches it even before the row
  // listens.
  if (asrService_) {
    asrService_->onSeek(position);
  }
}

void SubtitleAiRowState::updateOverlay(QWidget &videoArea, const QString &file, std::chrono::microseconds position) {
  // The badge is a child of the video area and is destroyed with it; the tracked pointer then
  // becomes null and the next call builds a new one.
  if (!badge_) {
    SubtitleAsrController *asr = asrController();
    if (!asr) {
      return;
    }
    badge_ = new AsrGeneratingBadge(asr, file, &videoArea);
  }
  auto *badge = static_cast<AsrGeneratingBadge *>(badge_.data());
  badge->setPosition(position);
  badge->adjustSize();
  // Placed anew on each call, after adjustSize, because both widths may have changed: an area of
  // 640 px and a badge of 120 px give x = 260.
  badge->move((videoArea.width() - badge->width()) / 2, 16);
  badge->raise();
}

void SubtitleAiRowState::resetGeneratedBookkeeping() {
  lastAppliedGeneratedOutput_.reset();
  lastSeenLiveRevision_ = 0;
}

}  // namespace ovra
