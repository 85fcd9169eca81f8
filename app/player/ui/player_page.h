#pragma once

#include "app/player/ui/player_page_env.h"
#include "app/player/ui/player_sheet.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

class PlayerPageState;
class PlayerMessagePanel;
class PlayerVideoArea;
class PlayerGestureSurface;
class PlayerControlsOverlay;
class PlayerPreviewCard;
class PlayerRoundButton;

// The screen that plays one downloaded or downloading file: a black page whose layers follow its
// state, from the centre panel at the bottom to the back button at the top. Esc and the mouse's back
// button leave it through the state's close sequence.
class PlayerPage : public QWidget {
  Q_OBJECT

 public:
  PlayerPage(PlayerPageEnv env, std::optional<QString> taskId, std::optional<QString> resourceId,
             std::optional<QString> resourceFileId, QWidget *parent = nullptr);
  ~PlayerPage() override;

  PlayerPageState &state() const { return *state_; }
  // Where the subtitles feature puts its panel; shown while the panel is open.
  void setSubtitlePanel(QWidget *panel);

  PlayerVideoArea *videoArea() const { return videoArea_; }
  PlayerControlsOverlay *controls() const { return controls_; }
  // The sheet shown now (more menu or playback info), if any.
  PlayerSheet *sheet() const { return sheet_; }
  QCoro::Task<std::optional<PlayerMenuAction>> askMoreMenu(bool live);
  void showInfoSheet();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

 private:
  void render();
  void place();
  // Subtitles sit above the bottom bar while it shows (the kernel draws them into the video below it).
  void liftSubtitles();
  void showCentre(QWidget *widget, const QString &key);
  void showMessage(const QString &key, const char *icon, const QString &text, bool spinner, bool retry);
  QCoro::Task<void> runMoreMenu(bool live);

  PlayerPageEnv env_;
  PlayerPageState *state_;
  QWidget *centre_;
  QPointer<QWidget> centreContent_;
  QString centreKey_;
  PlayerVideoArea *videoArea_;
  QWidget *bufferOverlay_;
  PlayerGestureSurface *hiddenSurface_;
  PlayerControlsOverlay *controls_;
  QPointer<QWidget> subtitlePanel_;
  PlayerPreviewCard *seekPreview_;
  PlayerPreviewCard *volumePreview_;
  PlayerRoundButton *backButton_;
  QPointer<PlayerSheet> sheet_;
  bool controlsShown_ = false;
  int subtitleLift_ = 0;
};

}  // namespace ovra
