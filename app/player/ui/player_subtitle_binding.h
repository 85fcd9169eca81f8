#pragma once

#include "app/player/domain/subtitle_catalog_detector.h"
#include "app/player/ui/player_subtitle_ai.h"
#include "app/player/ui/player_subtitle_host.h"
#include "app/player/ui/player_subtitle_state.h"
#include "app/player/ui/subtitle_panel.h"
#include "app/subtitles/domain/subtitle_import.h"
#include "app/subtitles/subtitles_module.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace ovra {

class PlayerPage;

// The subtitle side of one player page: it implements what the subtitle operations need of the page
// over the page's state, keeps the panel in step with the page and the AI row, and owns the page's
// PlayerSubtitleState (which owns the AI row). It lives as a child of the page.
class PlayerSubtitleBinding final : public QObject, public PlayerSubtitleHost {
  Q_OBJECT

 public:
  using Services = PlayerSubtitleServices;

  PlayerSubtitleBinding(PlayerPage &page, Services services);
  ~PlayerSubtitleBinding() override;

  PlayerSubtitleState &subtitleState() { return *state_; }
  // Reads the signed-in user and the local setting again (after a sign-in).
  QCoro::Task<> refreshNeighbours();

  // PlayerSubtitleHost.
  bool isMounted() const override;
  std::optional<PlayerSubtitleSession> session() const override;
  SubtitleCatalog catalog() const override;
  PlayerTrackMap playerTracks() const override;
  PlayerService *playerService() const override;
  bool subtitlePanelOpen() const override;
  QCoro::Task<> openPlayer(PlayerSubtitleSession session, SubtitleCatalog catalog) override;
  void rebuild() override;
  void showToast(const QString &text, AppNoticeKind tone) override;
  QCoro::Task<bool> confirm(SubtitleConfirm request) override;
  QCoro::Task<std::optional<QString>> chooseSourceLanguage() override;
  QCoro::Task<bool> showSubtitleSourceSheet() override;
  QCoro::Task<> pushLogin() override;
  SubtitleService &subtitleService() override { return *services_.subtitles; }
  SubtitleFilePicker &subtitleFilePicker() override { return *picker_; }
  QString subtitlesDir() const override;
  RemoteConfig remoteConfig() const override;
  void trackAnalytics(const QString &event, const JsonMap &properties) override;
  std::optional<QString> currentUserId() const override { return userId_; }
  QCoro::Task<bool> readIsVipMember() override;
  std::function<SubtitleDeviceState()> deviceStateReader() const override;
  std::function<bool()> wifiOnlyReader() const override;
  std::optional<bool> streamingSessionComplete(const QString &taskId) const override;

 private:
  void onPageChanged();
  void refreshPanel(bool force);
  SubtitlePanelModel panelModel();

  QPointer<PlayerPage> page_;
  Services services_;
  PlayerSubtitleState *state_;
  std::unique_ptr<SubtitleFilePicker> picker_;
  std::optional<QString> userId_;
  std::shared_ptr<std::optional<bool>> wifiOnlySetting_ = std::make_shared<std::optional<bool>>();
  std::optional<SubtitlePanelModel> shownModel_;
  bool fileBound_ = false;
  // What the AI row shows over the video, kept in step with the page.
  void updateAiOverlay();
};

}  // namespace ovra
