#pragma once

#include "app/player/domain/native_player_types.h"
#include "app/player/ui/player_subtitle_host.h"
#include "app/player/ui/subtitle_panel_chip.h"
#include "app/player/ui/subtitle_translate_row.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace ovra {

class PlayerDownloadsPort;
class StorageService;
class SubtitleService;
class SubtitleTrackBook;

// The page's subtitle side as the AI row sees it: the page's host and the catalog operations the row
// shares with the panel. PlayerSubtitleState implements it and outlives the row.
class PlayerSubtitleAiPage {
 public:
  virtual ~PlayerSubtitleAiPage() = default;

  virtual PlayerSubtitleHost &host() const = 0;
  // The video the page plays; none before a file has opened.
  virtual std::optional<QString> currentFile() const = 0;
  // The readable track a translation starts from, if the catalog has one.
  virtual std::optional<SubtitleTrack> translationSourceTrack() const = 0;
  virtual void toast(const QString &text, AppNoticeKind tone = AppNoticeKind::info) = 0;
  // The original-language track being generated, as a preview: reloaded only while that preview is
  // on screen, or while nothing is shown and the user did not switch subtitles off.
  virtual QCoro::Task<> showLiveOriginalTrack(QString path, QString language) = 0;
  // A finished generated subtitle enters the catalog (replacing the preview) and is selected.
  virtual QCoro::Task<> showGeneratedSubtitle(PlayerSubtitleSession session, QString path) = 0;
  // A finished translation enters the catalog and is selected.
  virtual QCoro::Task<> applyTranslatedSubtitle(QString path) = 0;
};

// The AI row at the end of the subtitle panel and its work on the page. The page's subtitle side makes
// one per page through PlayerSubtitleServices::ai and deletes it before itself; every call happens on
// the UI loop.
class PlayerSubtitleAi : public QObject {
 public:
  using QObject::QObject;

  // The row as the panel draws it; none while the row is switched off.
  virtual std::optional<SubtitleTranslateRow> subtitleRowState() = 0;
  // The row's view in the panel (drawn with the panel's chips and colours).
  virtual QWidget *rowView(const SubtitleTranslateRow &row, SubtitleAiRowHandlers handlers, QWidget *parent) = 0;
  // The row's actions: the tap on the row, its "重新生成" and "双语" chips.
  virtual QCoro::Task<> onAiSubtitleTapped() = 0;
  virtual QCoro::Task<> regenerateAiSubtitle() = 0;
  virtual QCoro::Task<> switchBilingual(bool bilingual) = 0;
  // Whether a generation run is busy; no subtitle file is deleted meanwhile.
  virtual bool isGenerating() = 0;
  // Whether a file is a Chinese SRT this app wrote and that is unchanged since.
  virtual bool isOwnExport(const QString &path) const = 0;
  // The user deleted the AI subtitle `path` of `video`: what produced it goes with it.
  virtual QCoro::Task<> clearGeneratedSubtitle(QString path, QString video) = 0;
  // The page's file has opened.
  virtual void bindToFile() = 0;
  virtual void onPlayerState(const NativePlayerState &state) = 0;
  // A user's seek has completed.
  virtual void onSeek(std::chrono::microseconds position) = 0;
  // Keeps what the AI shows over the video area in step with the file and the playback position.
  virtual void updateOverlay(QWidget &videoArea, const QString &file, std::chrono::microseconds position) = 0;
};

// What the subtitle side of a player page is built with. The subtitle services fill it through
// PlayerSubtitleHooks::services.
struct PlayerSubtitleServices {
  std::shared_ptr<SubtitleService> subtitles;
  std::shared_ptr<SubtitleTrackBook> book;
  std::shared_ptr<StorageService> storage;
  std::shared_ptr<PlayerDownloadsPort> downloads;
  // Pushes "/login" and completes when it is closed.
  std::function<QCoro::Task<>()> pushLogin;
  // The signed-in user's id, none when nobody is signed in.
  std::function<QCoro::Task<std::optional<QString>>()> readUserId;
  // The local Wi-Fi-only setting of AI subtitle runs, when the user has set one.
  std::function<QCoro::Task<std::optional<bool>>()> readWifiOnlySetting;
  // Whether the signed-in user's membership tier is vip; a failed read counts as not vip.
  std::function<QCoro::Task<bool>()> readIsVipMember;
  // Makes the page's AI row; without it the panel has no AI row.
  std::function<std::unique_ptr<PlayerSubtitleAi>(PlayerSubtitleAiPage &page)> ai;
};

}  // namespace ovra
