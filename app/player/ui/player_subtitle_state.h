#pragma once

#include "app/player/ui/player_subtitle_host.h"
#include "app/player/ui/subtitle_translate_row.h"
#include "app/player/domain/native_player_types.h"
#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The subtitle half of the player page's state: the operations behind the subtitle panel, its AI row and
// the page's subtitle actions, and the bookkeeping that shows each controller notice once and applies
// each finished product once. Every asynchronous operation re-checks after each wait that both this
// object and the page still exist. The host must outlive the state: the page's binding deletes it first.
class PlayerSubtitleState : public QObject {
  Q_OBJECT

 public:
  explicit PlayerSubtitleState(PlayerSubtitleHost &host, QObject *parent = nullptr);
  ~PlayerSubtitleState() override;

  // Panel (menu entries, switching, selecting, deleting).
  QList<SubtitleChoice> subtitleChoices() const;
  bool subtitlesOn() const;
  bool subtitlesSwitchedOff() const { return subtitlesSwitchedOff_; }
  QCoro::Task<> setSubtitlesVisible(bool on);
  QCoro::Task<> selectSubtitleEntry(QString id);
  void reportSubtitleSelect(const std::optional<SubtitleTrack> &track);
  std::optional<SubtitleTrack> subtitleTrackById(const std::optional<QString> &id) const;
  QCoro::Task<> deleteSubtitleEntry(SubtitleChoice choice);
  QCoro::Task<> reloadCatalogWithout(PlayerSubtitleSession session, QString deletedPath,
                                     std::optional<QString> shownId);
  QCoro::Task<> showLiveOriginalTrack(QString path);
  QCoro::Task<> applyTranslatedSubtitle(QString path);
  std::optional<SubtitleTrack> translationSourceTrack() const;
  // Whether a file is a Chinese SRT this app wrote and that is unchanged since.
  OwnExportCheck ownExportCheck() const;
  QCoro::Task<std::optional<QString>> pickSourceLanguage();
  void toast(const QString &text, AppNoticeKind tone = AppNoticeKind::info);

  // Tracks entering the catalog.
  QCoro::Task<> showGeneratedSubtitle(PlayerSubtitleSession session, QString path);
  QCoro::Task<> addAndSelectTrack(PlayerSubtitleSession session, SubtitleTrack track, QString notice,
                                  bool replaceGenerated = false);
  QCoro::Task<> pickLocalSubtitle();
  QCoro::Task<> openSubtitleSourceSheet();
  QCoro::Task<> rescanSubtitles();

  // The AI row and its actions.
  std::optional<SubtitleTranslateRow> subtitleRowState();
  SubtitleAsrController *asrController();
  SubtitleMtController *mtController();
  bool isAsrOnCurrentFile(const SubtitleAsrController *controller) const;
  bool isMtOnCurrentFile(const SubtitleMtController *controller) const;
  bool isFileComplete() const;
  QCoro::Task<> onAiSubtitleTapped();
  QCoro::Task<> startAiSubtitle(QString file, QString userId, bool regenerate = false);
  QCoro::Task<> regenerateAiSubtitle();
  QCoro::Task<> translateSourceTrack(QString file, SubtitleTrack track, QString userId);
  QCoro::Task<> runTranslation(QString file, SubtitleTrack track, QString userId, std::optional<QString> language);
  QCoro::Task<bool> confirmSubtitleBilling();
  QCoro::Task<> goToLogin();
  std::function<bool()> makeNetworkGate() const;
  QCoro::Task<> switchBilingual(bool bilingual);
  void onAsrStateChanged();
  void onMtStateChanged();
  void bindAsrToCurrentFile();
  QCoro::Task<> attachAsr(QString path, std::chrono::microseconds duration);
  // The page's listener of player states: attaches a pending file once the duration is known.
  void onPlayerState(const NativePlayerState &state);
  // Removes the controller listeners (the page is being disposed).
  void detach();

 private:
  using Guard = QPointer<PlayerSubtitleState>;
  // Static on purpose: after a wait the state itself may be gone, so nothing is called on it (not even a
  // member function that would not read it) until the guard says it is still there.
  static bool alive(const Guard &guard) { return guard && guard->host_.isMounted(); }
  std::optional<QString> currentFile() const;
  std::optional<QString> shownSubtitleId() const;
  void resetGeneratedBookkeeping();

  PlayerSubtitleHost &host_;
  bool subtitlesSwitchedOff_ = false;

  QPointer<SubtitleAsrController> asr_;
  QPointer<SubtitleMtController> mt_;
  QMetaObject::Connection asrListener_;
  QMetaObject::Connection mtListener_;
  bool asrListening_ = false;
  bool mtListening_ = false;
  std::optional<QString> pendingAttachPath_;
  std::optional<QString> lastAppliedGeneratedOutput_;
  int lastSeenLiveRevision_ = 0;
  std::optional<QString> lastAppliedTranslationOutput_;
  bool lastSeenTranslationBilingual_ = true;
  int lastSeenAsrNoticeSerial_ = 0;
  int lastSeenMtNoticeSerial_ = 0;
};

}  // namespace ovra
