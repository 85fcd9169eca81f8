#pragma once

#include "app/player/domain/native_player_types.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QGraphicsOpacityEffect;

namespace ovra {

class AppIcon;
class PlayerPositionBar;

// A round translucent icon button; the label is its tooltip.
class PlayerRoundButton : public QWidget {
  Q_OBJECT
 public:
  PlayerRoundButton(const char *icon, const QString &label, int diameter, int iconSize, std::function<void()> onTap,
                    QWidget *parent = nullptr);
  void setIcon(const char *icon, const QString &label);
  QString label() const { return toolTip(); }
  QString iconName() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QString icon_;
  int iconSize_;
  std::function<void()> onTap_;
};

// A rounded pill with an icon and a label (at most two lines, at most 168 px wide).
class PlayerPillButton : public QWidget {
  Q_OBJECT
 public:
  PlayerPillButton(const char *icon, const QString &label, std::function<void()> onTap, QWidget *parent = nullptr);
  void setLabel(const QString &label);
  QString label() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QLabel *label_;
  std::function<void()> onTap_;
};

// Recognises taps and drags with the mouse: within 8 px of the press it is a tap; past that the axis
// with the larger movement is locked for the rest of the drag (horizontal: seek, vertical: volume).
class PlayerGestureSurface : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    std::function<void()> tap;
    std::function<void(double x)> seekStart;
    std::function<void(double x)> seekUpdate;
    std::function<void()> seekEnd;
    std::function<void()> seekCancel;
    std::function<void(double y)> volumeStart;
    std::function<void(double y)> volumeUpdate;
    std::function<void()> volumeEnd;
    std::function<void()> volumeCancel;
  };
  explicit PlayerGestureSurface(Callbacks callbacks, QWidget *parent = nullptr);
  // Ends a drag in progress as cancelled (the surface is hidden mid-drag).
  void cancelDrag();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  enum class Axis { none, horizontal, vertical };
  Callbacks callbacks_;
  bool pressed_ = false;
  QPointF start_;
  Axis axis_ = Axis::none;
};

// The inputs the overlay is built from.
struct PlayerControlsInputs {
  bool locked = false;
  bool hasPlayerError = false;
  bool bufferHold = false;
  QString title;
  QString modeLabel;
  NativePlayerState state;
  QString subtitleLabel;
};

struct PlayerControlsCallbacks {
  std::function<void()> back;
  std::function<void()> more;
  std::function<void(NativePlayerState)> playPause;
  std::function<void(PlayerDuration)> seek;
  std::function<void()> subtitles;
  std::function<void()> lock;
  PlayerGestureSurface::Callbacks gestures;
};

// The control layer over the video: with a player error only the top bar; locked only the unlock
// button; otherwise the gesture surface under the fading controls (top bar, centre play/pause with the
// buffering badge, lock button, bottom bar with the position bar and the subtitle pill).
class PlayerControlsOverlay : public QWidget {
  Q_OBJECT
 public:
  PlayerControlsOverlay(PlayerControlsCallbacks callbacks, QWidget *parent = nullptr);
  void setInputs(const PlayerControlsInputs &inputs);
  // Fades the control layer in (each time the overlay is shown).
  void fadeIn();

  PlayerRoundButton *centreButton() const { return centre_; }
  PlayerRoundButton *lockButton() const { return lock_; }
  PlayerRoundButton *unlockButton() const { return unlock_; }
  PlayerPillButton *subtitleButton() const { return subtitles_; }
  PlayerPositionBar *positionBar() const { return positionBar_; }
  QWidget *topBar() const { return topBar_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void place();

  PlayerControlsCallbacks callbacks_;
  PlayerControlsInputs inputs_;
  PlayerGestureSurface *surface_;
  QWidget *layer_;
  QGraphicsOpacityEffect *fade_;
  QWidget *topBar_;
  QLabel *title_;
  QLabel *mode_;
  QWidget *centreColumn_;
  PlayerRoundButton *centre_;
  QWidget *centreBadge_;
  PlayerRoundButton *lock_;
  PlayerRoundButton *unlock_;
  QWidget *bottomBar_;

 public:
  // The height the bottom bar covers while the full controls show, else 0.
  int bottomCover() const;

 private:
  PlayerPositionBar *positionBar_;
  PlayerPillButton *subtitles_;
};

// The pill "正在缓冲，下载继续中…" with a small spinner.
QWidget *makeBufferHoldNotice(QWidget *parent = nullptr);

// The seek and volume preview cards.
class PlayerPreviewCard : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerPreviewCard(const QString &key, QWidget *parent = nullptr);
  void showSeek(PlayerDuration start, PlayerDuration target, PlayerDuration duration);
  void showVolume(double volume);
  QString headline() const;
  QString detail() const;
  QString iconName() const { return icon_; }
  double fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString icon_;
  QString headline_;
  QString detail_;
  double fill_ = 0;
};

}  // namespace ovra
