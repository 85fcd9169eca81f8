/*
 * Carries out the page's subtitle operations: switching, selecting, deleting, importing and
 * rescanning. Showing and hiding go straight to the PlayerService, while every catalog change
 * builds a new SubtitleCatalog and reopens the player with it through host_.openPlayer(). Little
 * is kept here: the tracks, the session and the shown id are read from the host each time, and
 * subtitlesSwitchedOff_ remembers the user's last switch. A coroutine that works on after a wait
 * takes a Guard before it and ends silently once alive() fails; one whose wait is its last step
 * needs none.
 */
#include "app/player/ui/player_subtitle_state.h"

#include "app/core/app_error.h"
#include "app/core/user_messages.h"
#include "app/player/domain/player_service.h"
#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_import.h"
#include "app/subtitles/domain/subtitle_language.h"
#include "app/subtitles/domain/subtitle_panel_rules.h"
#include "app/subtitles/domain/subtitle_service.h"

namespace ovra {

PlayerSubtitleState::PlayerSubtitleState(PlayerSubtitleHost &host, QObject *parent) : QObject(parent), host_(host) {}

PlayerSubtitleState::~PlayerSubtitleState() {
  // The AI row works on this state: it goes first.
  ai_.reset();
}

// A row installed earlier is destroyed here. Checks handed out by ownExportCheck() before that
// answer false from then on; they do not move over to the new row.
void PlayerSubtitleState::setAi(std::unique_ptr<PlayerSubtitleAi> ai) { ai_ = std::move(ai); }

// A session without a local path counts as no file, so callers never get an empty path.
std::optional<QString> PlayerSubtitleState::currentFile() const {
  const auto session = host_.session();
  if (!session || session->localPath.isEmpty()) {
    return std::nullopt;
  }
  return session->localPath;
}

// Having no player and having nothing selected both give none.
std::optional<QString> PlayerSubtitleState::shownSubtitleId() const {
  PlayerService *player = host_.playerService();
  return player ? player->currentState().selectedSubtitleId : std::nullopt;
}

QList<SubtitleChoice> PlayerSubtitleState::subtitleChoices() const {
  PlayerService *player = host_.playerService();
  return buildSubtitleChoices(host_.catalog(), host_.playerTracks(),
                              player ? player->currentTrackSet() : NativePlayerTrackSet::empty());
}

bool PlayerSubtitleState::subtitlesOn() const { return shownSubtitleId().has_value(); }

// Tests only that the page is mounted. After a wait the caller must still check its guard first,
// since this object may be gone as well.
void PlayerSubtitleState::toast(const QString &text, AppNoticeKind tone) {
  if (host_.isMounted()) {
    host_.showToast(text, tone);
  }
}

// Switching on does not restore the track shown before: it takes the first loaded text track in
// list order. With a bitmap track, an unloaded one, text A and text B, it selects A. When there is
// none, the switched-off mark is still cleared, so a later live preview may appear.
QCoro::Task<> PlayerSubtitleState::setSubtitlesVisible(bool on) {
  PlayerService *player = host_.playerService();
  if (!player) {
    co_return;
  }
  if (on) {
    subtitlesSwitchedOff_ = false;
    for (const SubtitleChoice &choice : subtitleChoices()) {
      if (choice.loaded && !choice.isBitmap) {
        co_await selectSubtitleEntry(choice.id);
        co_return;
      }
    }
    toast(QStringLiteral("还没有可用字幕：点\"本地字幕\"选设备上的字幕文件。"));
    co_return;
  }
  // Set before the wait, so showLiveOriginalTrack() finds it as soon as nothing is shown. It stays
  // set when the player fails to switch off.
  subtitlesSwitchedOff_ = true;
  const Guard guard(this);
  const Result<void> result = co_await player->disableSubtitles();
  if (!alive(guard)) {
    co_return;
  }
  if (result.isFailure()) {
    toast(userMessageFor(result.error()), AppNoticeKind::error);
  }
}

// The id is taken by value because it is read again after the wait, when the caller's string may
// be gone. Only a selection that succeeded is reported to analytics.
QCoro::Task<> PlayerSubtitleState::selectSubtitleEntry(QString id) {
  PlayerService *player = host_.playerService();
  if (!player) {
    co_return;
  }
  subtitlesSwitchedOff_ = false;
  const Guard guard(this);
  const Result<void> result = co_await player->selectSubtitle(id);
  if (!alive(guard)) {
    co_return;
  }
  if (result.isFailure()) {
    toast(userMessageFor(result.error()), AppNoticeKind::error);
    co_return;
  }
  reportSubtitleSelect(subtitleTrackById(id));
}

void PlayerSubtitleState::reportSubtitleSelect(const std::optional<SubtitleTrack> &track) {
  if (!track) {
    return;
  }
  host_.trackAnalytics(QStringLiteral("subtitle_select"),
                       JsonMap{{"language", track->language.toStdString()},
                               {"provider", subtitleSourceTypeName(track->source).toStdString()}});
}

// An id can be the player's or the catalog's own. The player's track map is asked first, then the
// catalog is searched by track id; an id unknown to both gives none.
std::optional<SubtitleTrack> PlayerSubtitleState::subtitleTrackById(const std::optional<QString> &id) const {
  if (!id) {
    return std::nullopt;
  }
  if (auto mapped = host_.playerTracks().trackFor(*id)) {
    return mapped;
  }
  for (const SubtitleTrack &track : host_.catalog().tracks) {
    if (track.id == *id) {
      return track;
    }
  }
  return std::nullopt;
}

// Everything that can refuse comes before the dialog, so the user is never asked about a deletion
// that is then turned down. After the confirmation the order is: switch off if shown, delete the
// file, clear the AI row's result, reopen the player without the track.
QCoro::Task<> PlayerSubtitleState::deleteSubtitleEntry(SubtitleChoice choice) {
  const auto session = host_.session();
  if (!session) {
    co_return;
  }
  if (ai_ && ai_->isGenerating()) {
    toast(QStringLiteral("正在生成中文字幕，请稍候"));
    co_return;
  }
  if (const auto refusal = deleteRefusal(choice, session->localPath)) {
    toast(*refusal);
    co_return;
  }
  const QString path = *choice.path;
  // Decided while the file still exists; the answer picks the dialog's texts, the clean-up after
  // the deletion and the closing toast.
  const bool aiSubtitle = isOwnChineseExport(path, session->localPath, ownExportCheck());
  const Guard guard(this);
  SubtitleConfirm request;
  request.title = aiSubtitle ? QStringLiteral("删除这部片的AI字幕？") : QStringLiteral("删除这个字幕文件？");
  request.text =
      aiSubtitle ? QStringLiteral("删除后可重新生成。") : QStringLiteral("只删除这个字幕文件，视频文件不受影响。");
  request.confirmLabel = QStringLiteral("删除");
  request.destructive = true;
  const bool confirmed = co_await host_.confirm(request);
  if (!alive(guard) || !confirmed) {
    co_return;
  }
  // Read before switching off, which clears the selection; reloadCatalogWithout() still needs to
  // know what was on screen.
  const std::optional<QString> shown = shownSubtitleId();
  if (shown == choice.id) {
    // Also marks subtitles as switched off, so no live preview takes the place of the deleted
    // track by itself.
    co_await setSubtitlesVisible(false);
    if (!alive(guard)) {
      co_return;
    }
  }
  // A failed deletion stops here, before the AI row and the catalog are touched, so both still
  // know the file.
  if (!deleteSubtitleFile(path)) {
    toast(QStringLiteral("字幕删除失败，请稍后再试"), AppNoticeKind::error);
    co_return;
  }
  if (aiSubtitle && ai_) {
    auto clearing = ai_->clearGeneratedSubtitle(path, session->localPath);
    co_await std::move(clearing);
    if (!alive(guard)) {
      co_return;
    }
  }
  co_await reloadCatalogWithout(*session, path, shown);
  if (!alive(guard)) {
    co_return;
  }
  toast(aiSubtitle ? QStringLiteral("AI字幕已删除，可随时重新生成") : QStringLiteral("字幕文件已删除"),
        AppNoticeKind::success);
}

QCoro::Task<> PlayerSubtitleState::reloadCatalogWithout(PlayerSubtitleSession session, QString deletedPath,
                                                        std::optional<QString> shownId) {
  // The shown id is resolved to its track before the player is opened again, while the current
  // track map still applies.
  const SubtitleCatalog next = catalogWithout(host_.catalog(), deletedPath, subtitleTrackById(shownId));
  co_await host_.openPlayer(std::move(session), next);
}

// Called for a transcript that is still growing. With nothing shown and subtitles not switched
// off, the preview appears; with the preview itself on screen, it is reloaded; in the other cases
// nothing happens.
QCoro::Task<> PlayerSubtitleState::showLiveOriginalTrack(QString path, QString language) {
  const auto session = host_.session();
  if (!session) {
    co_return;
  }
  const SubtitleTrack track = generatedSubtitleTrack(path, language, QStringLiteral("原文字幕（生成中）"));
  if (const auto shown = shownSubtitleId()) {
    // Only a preview already on screen is reloaded: the user's own choice stays.
    if (host_.playerTracks().playerIdOfTrack(track.id) != shown) {
      co_return;
    }
  } else if (subtitlesSwitchedOff_) {
    co_return;
  }
  co_await host_.openPlayer(*session, catalogWithTrack(host_.catalog(), track, false));
}

QCoro::Task<> PlayerSubtitleState::applyTranslatedSubtitle(QString path) {
  const auto session = host_.session();
  if (!session) {
    co_return;
  }
  co_await addAndSelectTrack(*session, localSubtitleTrackFor(path), QStringLiteral("中文字幕已就绪"));
}

std::optional<SubtitleTrack> PlayerSubtitleState::translationSourceTrack() const {
  return chooseTranslationSourceTrack(host_.catalog().tracks, subtitleTrackById(shownSubtitleId()), currentFile(),
                                      ownExportCheck());
}

OwnExportCheck PlayerSubtitleState::ownExportCheck() const {
  // The AI row knows every Chinese SRT the app wrote; without it no file is the app's own.
  QPointer<PlayerSubtitleAi> ai(ai_.get());
  // Captures the guarded row pointer rather than this state, so the check may be kept longer than
  // either and then answers false.
  return [ai](const QString &path) { return ai && ai->isOwnExport(path); };
}

// A catalog entry that already has this path is reused, which keeps its id and name. Entries with
// a speech-recognition id are passed over even when the path matches. If none is left, a new
// Chinese track named after the file is made.
QCoro::Task<> PlayerSubtitleState::showGeneratedSubtitle(PlayerSubtitleSession session, QString path) {
  if (!host_.session()) {
    co_return;
  }
  std::optional<SubtitleTrack> found;
  for (const SubtitleTrack &track : host_.catalog().tracks) {
    if (!isAsrGeneratedTrackId(track.id) && track.path && isSameSubtitlePath(*track.path, path)) {
      found = track;
      break;
    }
  }
  const SubtitleTrack track =
      found ? *found : generatedSubtitleTrack(path, QStringLiteral("zh"), subtitlePathFileName(path));
  co_await addAndSelectTrack(std::move(session), track, QStringLiteral("中文字幕已就绪"), true);
}

QCoro::Task<> PlayerSubtitleState::addAndSelectTrack(PlayerSubtitleSession session, SubtitleTrack track, QString notice,
                                                     bool replaceGenerated) {
  if (!host_.session()) {
    co_return;
  }
  const Guard guard(this);
  // The catalog is read at this moment, so changes made before the call are kept. The notice waits
  // until the player has been opened again.
  co_await host_.openPlayer(std::move(session), catalogWithTrack(host_.catalog(), track, replaceGenerated));
  if (!alive(guard)) {
    co_return;
  }
  toast(notice, AppNoticeKind::success);
}

QCoro::Task<> PlayerSubtitleState::pickLocalSubtitle() {
  const auto session = host_.session();
  if (!session) {
    co_return;
  }
  QString destination;
  // Asked before the picker opens: when storage is not ready this throws, and the user gets the
  // message instead of choosing a file that has nowhere to go.
  try {
    destination = host_.subtitlesDir();
  } catch (...) {
    toast(userMessageFor(std::current_exception()), AppNoticeKind::error);
    co_return;
  }
  const Guard guard(this);
  const Result<std::optional<ImportedSubtitle>> imported =
      co_await importLocalSubtitle(destination, host_.subtitleFilePicker());
  if (!alive(guard)) {
    co_return;
  }
  if (imported.isFailure()) {
    toast(imported.error()->message(), AppNoticeKind::error);
    co_return;
  }
  // Success without a file means nothing was imported, so it ends without a toast.
  if (!imported.value()) {
    co_return;
  }
  const ImportedSubtitle &file = *imported.value();
  SubtitleTrack track;
  // The id is built from the path, so importing to the same path again gives the same id.
  track.id = kLocalTrackPrefix + file.path;
  track.name = file.name;
  track.source = SubtitleSourceType::local;
  track.format = subtitleFormatOfPath(file.path);
  // The language is read from the file name; when the name tells none, the code stays empty.
  const auto language = languageFromSubtitleFileName(file.path);
  track.language = language ? language->code : QString();
  track.path = file.path;
  co_await addAndSelectTrack(*session, track, QStringLiteral("已加载本机字幕：") + file.name);
}

QCoro::Task<> PlayerSubtitleState::openSubtitleSourceSheet() {
  const Guard guard(this);
  const bool rescan = co_await host_.showSubtitleSourceSheet();
  if (!alive(guard) || !rescan) {
    co_return;
  }
  co_await rescanSubtitles();
}

// The detected catalog replaces the current one whole: a track added by hand survives only if the
// scan finds it again.
QCoro::Task<> PlayerSubtitleState::rescanSubtitles() {
  const auto session = host_.session();
  if (!session) {
    co_return;
  }
  const Guard guard(this);
  auto detection = host_.subtitleService().detect(session->localPath, session->fileName, session->resourceId,
                                                  session->resourceFileId, session->vaulted);
  const Result<SubtitleCatalog> result = co_await std::move(detection);
  if (!alive(guard)) {
    co_return;
  }
  if (result.isFailure()) {
    toast(userMessageFor(result.error()), AppNoticeKind::error);
    co_return;
  }
  // Shown before reopening, so that openPlayer() is the last step and nothing here is touched
  // after that wait.
  toast(QStringLiteral("已重新扫描本机字幕：%1 条").arg(result.value().tracks.size()), AppNoticeKind::success);
  co_await host_.openPlayer(*session, result.value());
}

}  // namespace ovra
