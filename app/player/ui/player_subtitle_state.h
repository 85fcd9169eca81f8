#pragma once

#include "app/player/ui/player_subtitle_ai.h"
#include "app/player/ui/player_subtitle_host.h"
#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ovra {

// The subtitle half of the player page's state: the operations behind the subtitle panel and the page's
// subtitle actions, and the catalog operations the AI row shares (PlayerSubtitleAiPage). It owns the
// page's AI row when one is installed. Every asynchronous operation re-checks after each wait that both
// this object and the page still exist. The host must outlive the state: the page's binding deletes it
// first.
class PlayerSubtitleState : public QObject, public PlayerSubtitleAiPage {
  Q_OBJECT

 public:
  explicit PlayerSubtitleState(PlayerSubtitleHost &host, QObject *parent = nullptr);
  ~PlayerSubtitleState() override;

  // The AI row of the page (none: the panel has none). It goes before the state does.
  void setAi(std::unique_ptr<PlayerSubtitleAi> ai);
  PlayerSubtitleAi *ai() const { return ai_.get(); }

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
  std::optional<SubtitleTrack> translationSourceTrack() const override;
  // Whether a file is a Chinese SRT this app wrote and that is unchanged since.
  OwnExportCheck ownExportCheck() const;
  void toast(const QString &text, AppNoticeKind tone = AppNoticeKind::info) override;

  // Tracks entering the catalog.
  QCoro::Task<> showLiveOriginalTrack(QString path, QString language) override;
  QCoro::Task<> applyTranslatedSubtitle(QString path) override;
  QCoro::Task<> showGeneratedSubtitle(PlayerSubtitleSession session, QString path) override;
  QCoro::Task<> addAndSelectTrack(PlayerSubtitleSession session, SubtitleTrack track, QString notice,
                                  bool replaceGenerated = false);
  QCoro::Task<> pickLocalSubtitle();
  QCoro::Task<> openSubtitleSourceSheet();
  QCoro::Task<> rescanSubtitles();

  // PlayerSubtitleAiPage.
  PlayerSubtitleHost &host() const override { return host_; }
  std::optional<QString> currentFile() const override;

 private:
  using Guard = QPointer<PlayerSubtitleState>;
  // Static on purpose: after a wait the state itself may be gone, so nothing is called on it (not even a
  // member function that would not read it) until the guard says it is still there.
  static bool alive(const Guard &guard) { return guard && guard->host_.isMounted(); }
  std::optional<QString> shownSubtitleId() const;

  PlayerSubtitleHost &host_;
  bool subtitlesSwitchedOff_ = false;
  std::unique_ptr<PlayerSubtitleAi> ai_;
};

}  // namespace ovra
