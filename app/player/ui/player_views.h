#pragma once

#include "app/core/app_error.h"
#include "app/player/domain/native_player_types.h"
#include "app/player/domain/player_downloads_port.h"
#include "app/player/ui/mpv_video_view.h"
#include "app/player/ui/player_page_env.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QProgressBar;
class QHBoxLayout;

namespace ovra {

class PlayerService;
class WindowsPlayer;

// A centred column: a spinner or an icon, the text, and a tonal button when both a label and an
// action are given.
class PlayerMessagePanel : public QWidget {
  Q_OBJECT
 public:
  PlayerMessagePanel(const char *icon, const QString &text, std::optional<QString> actionLabel = std::nullopt,
                     std::function<void()> action = {}, bool spinner = false, QWidget *parent = nullptr);
  QString text() const;
  QPushButton *actionButton() const { return button_; }

 private:
  QLabel *text_ = nullptr;
  QPushButton *button_ = nullptr;
};

// Shown while a partly downloaded file is waited for.
class PlayerPreparingView : public QWidget {
  Q_OBJECT
 public:
  PlayerPreparingView(const PlayerStreamSession &session, const std::optional<QString> &message,
                      QWidget *parent = nullptr);
};

// The video's box at its aspect ratio, centred on black: the error panel, the video surface, the music
// panel of an audio file, or the released placeholder.
class PlayerVideoArea : public QWidget {
  Q_OBJECT
 public:
  PlayerVideoArea(PlayerService *player, QWidget *parent = nullptr);
  ~PlayerVideoArea() override;
  void show(const PlayerStreamSession &session, const AppErrorPtr &playerError, bool surfaceEnabled,
            std::function<void()> retry);
  // 16:9 until the player reports a size; always 16:9 for audio.
  double aspectRatio() const;
  MpvVideoView *videoView() const { return videoView_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void layoutBox();
  void setContent(QWidget *content, const QString &key);
  // Hands the backend's video view back before the surface holding it goes.
  void releaseVideoView();

  QPointer<PlayerService> player_;
  QPointer<WindowsPlayer> backend_;
  QWidget *box_ = nullptr;
  QWidget *content_ = nullptr;
  QString contentKey_;
  QPointer<MpvVideoView> videoView_;
  bool isVideo_ = true;
};

// One row: position text, slider in milliseconds, duration text ("--:--" while unknown).
class PlayerPositionBar : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerPositionBar(std::function<void(PlayerDuration)> seek, QWidget *parent = nullptr);
  void setState(const NativePlayerState &state);
  QSlider *slider() const { return slider_; }
  QString positionText() const;
  QString durationText() const;

 private:
  void refresh();

  std::function<void(PlayerDuration)> seek_;
  NativePlayerState state_;
  std::optional<qint64> draggedMs_;
  QLabel *position_ = nullptr;
  QLabel *duration_ = nullptr;
  QSlider *slider_ = nullptr;
};

// The status card of the playback info sheet; follows the task list and the streaming sessions.
class PlaybackInfoPanel : public QWidget {
  Q_OBJECT
 public:
  PlaybackInfoPanel(const PlayerStreamSession &session, PlayerDownloadsPort *downloads,
                    std::function<void(const QString &, PlayerToastTone)> toast, QWidget *parent = nullptr);
  QStringList lines() const;

 private:
  void refresh();
  void runTaskAction(bool pause);

  PlayerStreamSession session_;
  QPointer<PlayerDownloadsPort> downloads_;
  std::function<void(const QString &, PlayerToastTone)> toast_;
  QLabel *mode_ = nullptr;
  QLabel *status_ = nullptr;
  QLabel *priority_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QPushButton *action_ = nullptr;
};

}  // namespace ovra
