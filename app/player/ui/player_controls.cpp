/*
 * Provides the on-screen controls of the player: round and pill buttons, a surface that turns
 * mouse movement into taps, seeks and volume drags, a preview card, and the overlay that arranges
 * them. The overlay holds no playback logic. It receives a full set of inputs through setInputs,
 * derives icons, labels and visibility from them, and reports user actions through callbacks,
 * which may be empty. Since texts and visibility change the size hints, each new set of inputs is
 * followed by a new layout pass.
 */
#include "app/player/ui/player_controls.h"

#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_views.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace ovra {

namespace {

// The distance a press may wander, in logical pixels, and still count as a tap.
constexpr double kSlop = 8;

TextStyle controlTextStyle(int pixelSize) { return appTheme().text.bodyMedium.withSize(pixelSize); }

// A bar over a shade from black at 70 % at its outer edge to transparent.
class ShadedBar : public QWidget {
 public:
  ShadedBar(bool top, QWidget *parent = nullptr) : QWidget(parent), top_(top) {}

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // The gradient starts at the bar's outer edge: from the top down for the top bar, from the
    // bottom up for the bottom bar.
    QLinearGradient gradient(0, top_ ? 0 : height(), 0, top_ ? height() : 0);
    gradient.setColorAt(0, appTheme().overlay.shadeEdge);
    // Fades to the same colour at zero opacity, so that the transition brings in no other tint.
    gradient.setColorAt(1, withOpacity(appTheme().overlay.shadeEdge, 0));
    painter.fillRect(rect(), gradient);
  }
  // A press that misses the bar's controls stays with the bar: it is no tap on the video below.
  void mousePressEvent(QMouseEvent *event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

 private:
  bool top_;
};

}  // namespace

// ---- Buttons -------------------------------------------------------------------------------------------

PlayerRoundButton::PlayerRoundButton(const char *icon, const QString &label, int diameter, int iconSize,
                                     std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), icon_(QString::fromLatin1(icon)), iconSize_(iconSize), onTap_(std::move(onTap)) {
  // The size is fixed, so the overlay can place buttons from their height without waiting for a
  // layout.
  setFixedSize(diameter, diameter);
  setToolTip(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
}

void PlayerRoundButton::setIcon(const char *icon, const QString &label) {
  icon_ = QString::fromLatin1(icon);
  setToolTip(label);
  setAccessibleName(label);
  update();
}

void PlayerRoundButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(appTheme().overlay.buttonRing, 1));
  painter.setBrush(appTheme().overlay.buttonFill);
  // The half-pixel inset puts the centre of the 1 px ring on pixel centres and keeps it inside the
  // widget.
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  // The icon reference is built on a view of these bytes, so the array has to stay alive until the
  // icon is painted.
  const QByteArray name = icon_.toLatin1();
  const QRectF box((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0, iconSize_, iconSize_);
  paintAppIcon(painter, box, AppIconRef::line(std::string_view(name.constData(), size_t(name.size()))),
               appTheme().overlay.ink);
}

void PlayerRoundButton::mouseReleaseEvent(QMouseEvent *event) {
  // A press that is dragged off the button and released outside does nothing, which lets the user
  // change their mind.
  if (rect().contains(event->position().toPoint()) && onTap_) {
    // Nothing touches the button after this call, because the action may lead to its removal.
    onTap_();
  }
}

PlayerPillButton::PlayerPillButton(const char *icon, const QString &label, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("player-subtitle-button"));
  setMaximumWidth(168);
  setCursor(Qt::PointingHandCursor);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(6);
  row->addWidget(new AppIcon(AppIconRef::line(icon), 16, appTheme().overlay.ink));
  label_ = makePlainLabel(label, controlTextStyle(12), appTheme().overlay.ink);
  label_->setWordWrap(true);
  // Together with the maximum width this limits a long subtitle name to two wrapped lines; the
  // rest is cut off.
  label_->setMaximumHeight(label_->fontMetrics().lineSpacing() * 2);
  row->addWidget(label_, 1);
}

void PlayerPillButton::setLabel(const QString &label) { label_->setText(label); }
QString PlayerPillButton::label() const { return label_->text(); }

void PlayerPillButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(appTheme().overlay.pillRing, 1));
  painter.setBrush(appTheme().overlay.buttonFill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void PlayerPillButton::mouseReleaseEvent(QMouseEvent *event) {
  // As with the round button, only a release inside the pill counts.
  if (rect().contains(event->position().toPoint()) && onTap_) {
    onTap_();
  }
}

// ---- Gesture surface -------------------------------------------------------------------------------------

PlayerGestureSurface::PlayerGestureSurface(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("player-surface-tap"));
  // Catches presses on empty areas too.
  setAttribute(Qt::WA_NoSystemBackground);
}

// Starts a gesture of undecided direction. It becomes a seek or volume drag once the pointer has
// moved far enough, and a tap if it is released before that.
void PlayerGestureSurface::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    // Other buttons are passed on to the parent and start no gesture.
    event->ignore();
    return;
  }
  pressed_ = true;
  start_ = event->position();
  axis_ = Axis::none;
}

void PlayerGestureSurface::mouseMoveEvent(QMouseEvent *event) {
  if (!pressed_) {
    return;
  }
  const QPointF delta = event->position() - start_;
  if (axis_ == Axis::none) {
    // A move of (6, 5) is 7.8 px long and still counts as a tap, while (7, 5) is 8.6 px and starts
    // a horizontal drag.
    if (std::hypot(delta.x(), delta.y()) <= kSlop) {
      return;
    }
    // The direction is decided once and kept until the release, so a drag cannot change from
    // seeking to volume halfway. An exact diagonal counts as horizontal.
    axis_ = std::abs(delta.x()) >= std::abs(delta.y()) ? Axis::horizontal : Axis::vertical;
    if (axis_ == Axis::horizontal && callbacks_.seekStart) {
      // Reports where the press began, not where the threshold was crossed. The update sent below
      // for the same event then covers the distance already travelled.
      callbacks_.seekStart(start_.x());
    } else if (axis_ == Axis::vertical && callbacks_.volumeStart) {
      callbacks_.volumeStart(start_.y());
    }
  }
  if (axis_ == Axis::horizontal && callbacks_.seekUpdate) {
    callbacks_.seekUpdate(event->position().x());
  } else if (axis_ == Axis::vertical && callbacks_.volumeUpdate) {
    callbacks_.volumeUpdate(event->position().y());
  }
}

void PlayerGestureSurface::mouseReleaseEvent(QMouseEvent *event) {
  if (!pressed_ || event->button() != Qt::LeftButton) {
    return;
  }
  // The state is reset before any callback runs. If the callback hides this surface, cancelDrag
  // finds no press and does not report a cancel after the end.
  pressed_ = false;
  const Axis axis = std::exchange(axis_, Axis::none);
  if (axis == Axis::horizontal && callbacks_.seekEnd) {
    callbacks_.seekEnd();
  } else if (axis == Axis::vertical && callbacks_.volumeEnd) {
    callbacks_.volumeEnd();
  } else if (axis == Axis::none && callbacks_.tap) {
    // Only reached when the pointer never left the threshold. A drag that returns to its starting
    // point keeps its axis and ends as a drag.
    callbacks_.tap();
  }
}

// Ends a gesture without carrying it out: a running drag reports its cancel callback, and a press
// that had not become a drag is dropped without a tap.
void PlayerGestureSurface::cancelDrag() {
  if (!pressed_) {
    return;
  }
  pressed_ = false;
  const Axis axis = std::exchange(axis_, Axis::none);
  if (axis == Axis::horizontal && callbacks_.seekCancel) {
    callbacks_.seekCancel();
  } else if (axis == Axis::vertical && callbacks_.volumeCancel) {
    callbacks_.volumeCancel();
  }
}

// A surface hidden in the middle of a drag may not see the release, so the drag is cancelled here
// and the owner is not left with an open seek or volume change.
void PlayerGestureSurface::hideEvent(QHideEvent *) { cancelDrag(); }

// ---- Buffering badge and previews ------------------------------------------------------------------------

namespace {

class BufferHoldPill : public QWidget {
 public:
  explicit BufferHoldPill(QWidget *parent) : QWidget(parent) {
    // The notice lies over the video, so presses have to pass through it to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    row->addWidget(new CircularSpinner(14, 2));
    QLabel *text =
        makePlainLabel(QStringLiteral("正在缓冲，下载继续中…"), controlTextStyle(13), appTheme().overlay.ink);
    text->setObjectName(QStringLiteral("player-buffer-hold"));
    row->addWidget(text);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appTheme().overlay.badge);
    painter.drawRoundedRect(rect(), 20, 20);
  }
};

}  // namespace

QWidget *makeBufferHoldNotice(QWidget *parent) { return new BufferHoldPill(parent); }

PlayerPreviewCard::PlayerPreviewCard(const QString &key, QWidget *parent) : QWidget(parent) {
  setObjectName(key);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // paintEvent uses fixed coordinates made for this size: the 180 px track is the width of 220
  // less a margin of 20 on each side.
  setFixedSize(220, 116);
}

void PlayerPreviewCard::showSeek(PlayerDuration start, PlayerDuration target, PlayerDuration duration) {
  // A target equal to the start counts as forward and reads "+0".
  const bool forward = target >= start;
  icon_ = forward ? QStringLiteral("fast-forward") : QStringLiteral("rewind");
  // The sign is added separately, so the distance is taken as absolute and cut to whole seconds.
  // From 60 s to 47.5 s the difference is 12.5 s and the headline shows "-12".
  const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::abs(target - start)).count();
  headline_ = (forward ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(seconds) + QStringLiteral(" 秒");
  detail_ = formatPlaybackTime(target) + QStringLiteral(" / ") + formatPlaybackTime(duration);
  const qint64 durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  const qint64 targetMs = std::chrono::duration_cast<std::chrono::milliseconds>(target).count();
  // A length below 1 ms means there is nothing to divide by, so the bar stays empty. Otherwise a
  // target of 30 s in 120 s fills 0.25, which is 45 of the 180 px; targets outside the file are
  // held at the ends.
  fill_ = durationMs < 1 ? 0 : std::clamp(double(targetMs) / double(durationMs), 0.0, 1.0);
  update();
}

void PlayerPreviewCard::showVolume(double volume) {
  // Rounding comes first, so text, icon and bar agree: 0.4 becomes 0 and shows the muted icon,
  // 49.6 becomes 50 and shows the loud one.
  const int n = std::clamp(int(std::lround(volume)), 0, 100);
  icon_ = n == 0 ? QStringLiteral("volume-x") : (n < 50 ? QStringLiteral("volume-1") : QStringLiteral("volume-2"));
  headline_ = QStringLiteral("音量 ") + QString::number(n) + QStringLiteral("%");
  // The same card may have shown a seek before, so its time line is removed.
  detail_.clear();
  fill_ = n / 100.0;
  update();
}

QString PlayerPreviewCard::headline() const { return headline_; }
QString PlayerPreviewCard::detail() const { return detail_; }

void PlayerPreviewCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(appTheme().overlay.previewCard);
  painter.drawRoundedRect(rect(), 16, 16);
  const QByteArray name = icon_.toLatin1();
  // Works on a view of the byte array above, which therefore has to be a named local.
  paintAppIcon(painter, QRectF(20, 18, 24, 24),
               AppIconRef::line(std::string_view(name.constData(), size_t(name.size()))), appTheme().overlay.ink);
  QFont font = painter.font();
  font.setPixelSize(20);
  painter.setFont(font);
  painter.setPen(appTheme().overlay.ink);
  painter.drawText(QRectF(52, 14, width() - 64, 32), Qt::AlignVCenter | Qt::AlignLeft, headline_);
  font.setPixelSize(13);
  painter.setFont(font);
  painter.drawText(QRectF(20, 50, width() - 40, 24), Qt::AlignVCenter | Qt::AlignLeft, detail_);
  const QRectF track(20, 88, 180, 3);
  painter.fillRect(track, appTheme().overlay.track);
  painter.fillRect(QRectF(track.topLeft(), QSizeF(180 * fill_, 3)), appTheme().overlay.ink);
}

// ---- The overlay -----------------------------------------------------------------------------------------

PlayerControlsOverlay::PlayerControlsOverlay(PlayerControlsCallbacks callbacks, QWidget *parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("player-controls-overlay"));
  // Holds everything that disappears when the controls are locked or the player has failed. The
  // top bar and the unlock button are children of the overlay itself, because each of them has to
  // show while this layer is hidden.
  layer_ = new QWidget(this);
  layer_->setObjectName(QStringLiteral("player-controls"));
  // The surface is the layer's bottom child, so presses on the layer's empty areas reach it.
  surface_ = new PlayerGestureSurface(callbacks_.gestures, layer_);
  fade_ = new QGraphicsOpacityEffect(layer_);
  fade_->setOpacity(1);
  // The layer takes ownership of the effect. Only the layer's children fade with it; the top bar
  // and the unlock button do not.
  layer_->setGraphicsEffect(fade_);

  // Parented to the overlay, so the way back stays reachable when a player error hides the layer.
  topBar_ = new ShadedBar(true, this);
  topBar_->setObjectName(QStringLiteral("player-top-bar"));
  auto *top = new QHBoxLayout(topBar_);
  top->setContentsMargins(12, 10, 12, 28);
  auto *back = new PlayerRoundButton("chevron-left", QStringLiteral("返回"), 40, 22, [this] {
    if (callbacks_.back) callbacks_.back();
  });
  back->setObjectName(QStringLiteral("player-back"));
  auto *titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = makePlainLabel(QString(), controlTextStyle(15), appTheme().overlay.ink);
  title_->setWordWrap(true);
  // Room for two lines of title; a longer title is cut off so that the bar cannot grow over the
  // video.
  title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 2);
  title_->setObjectName(QStringLiteral("player-title"));
  mode_ = makePlainLabel(QString(), controlTextStyle(11), appTheme().overlay.inkDimmed);
  mode_->setObjectName(QStringLiteral("player-mode"));
  titles->addWidget(title_);
  titles->addWidget(mode_);
  auto *more = new PlayerRoundButton("ellipsis", QStringLiteral("更多"), 40, 22, [this] {
    if (callbacks_.more) callbacks_.more();
  });
  more->setObjectName(QStringLiteral("player-more"));
  top->addWidget(back, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  top->addWidget(more, 0, Qt::AlignTop);

  centreColumn_ = new QWidget(layer_);
  centreColumn_->setObjectName(QStringLiteral("player-center-actions"));
  auto *centre = new QVBoxLayout(centreColumn_);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(16);
  centre_ = new PlayerRoundButton("play", QStringLiteral("播放"), 68, 34, [this] {
    // Passes the state from the latest setInputs, the same one the button's icon was chosen from.
    if (callbacks_.playPause) callbacks_.playPause(inputs_.state);
  });
  centre_->setObjectName(QStringLiteral("player-play-pause"));
  centreBadge_ = makeBufferHoldNotice();
  centre->addWidget(centre_, 0, Qt::AlignHCenter);
  centre->addWidget(centreBadge_, 0, Qt::AlignHCenter);

  lock_ = new PlayerRoundButton(
      "lock-open", QStringLiteral("锁定"), 42, 22,
      [this] {
        // Locking and unlocking use the same callback, so the receiver has to toggle. Which of the
        // two buttons shows depends on the locked input.
        if (callbacks_.lock) callbacks_.lock();
      },
      layer_);
  lock_->setObjectName(QStringLiteral("player-lock"));
  unlock_ = new PlayerRoundButton(
      "lock", QStringLiteral("解除锁定"), 42, 22,
      [this] {
        if (callbacks_.lock) callbacks_.lock();
      },
      this);
  unlock_->setObjectName(QStringLiteral("player-unlock"));

  bottomBar_ = new ShadedBar(false, layer_);
  auto *bottom = new QVBoxLayout(bottomBar_);
  bottom->setContentsMargins(16, 28, 16, 12);
  bottom->setSpacing(8);
  positionBar_ = new PlayerPositionBar(callbacks_.seek);
  subtitles_ = new PlayerPillButton("captions", QStringLiteral("字幕"), [this] {
    if (callbacks_.subtitles) callbacks_.subtitles();
  });
  bottom->addWidget(positionBar_);
  bottom->addWidget(subtitles_, 0, Qt::AlignRight);
  // Gives the children a first geometry before any inputs or resize arrive.
  place();
}

void PlayerControlsOverlay::setInputs(const PlayerControlsInputs &inputs) {
  inputs_ = inputs;
  title_->setText(inputs.title);
  mode_->setText(inputs.modeLabel);
  const NativePlaybackState playback = inputs.state.playbackState;
  // The ended state is tested before isRunning(), so a finished file shows the replay icon
  // whatever isRunning() says about it.
  if (playback == NativePlaybackState::ended) {
    centre_->setIcon("rotate-ccw", QStringLiteral("播放"));
  } else if (inputs.state.isRunning()) {
    centre_->setIcon("pause", QStringLiteral("暂停"));
  } else {
    centre_->setIcon("play", QStringLiteral("播放"));
  }
  centreBadge_->setVisible(inputs.bufferHold);
  positionBar_->setState(inputs.state);
  subtitles_->setLabel(inputs.subtitleLabel);

  // Four cases follow: normally all but the unlock button is shown; locked, only the unlock
  // button; after an error, only the top bar; with both an error and the lock, none of them.
  const bool full = !inputs.hasPlayerError && !inputs.locked;
  topBar_->setVisible(!inputs.locked);
  unlock_->setVisible(!inputs.hasPlayerError && inputs.locked);
  layer_->setVisible(full);
  // A title that wraps to a second line or a badge that appears changes the size hints, so the
  // positions are computed again.
  place();
}

void PlayerControlsOverlay::fadeIn() {
  auto *animation = new QPropertyAnimation(fade_, "opacity", this);
  animation->setDuration(150);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // The animation deletes itself when it stops, so no pointer to it is kept.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayerControlsOverlay::resizeEvent(QResizeEvent *) { place(); }

// Height at the bottom that the controls take up, for placing other things above them. It tests
// the widgets' own hidden flags instead of isVisible(), which would also be false while a parent
// is not yet shown.
int PlayerControlsOverlay::bottomCover() const { return !isHidden() && !layer_->isHidden() ? bottomBar_->height() : 0; }

// Positions the children by hand, since they overlap and no layout manages them. Their stacking
// order is set here too.
void PlayerControlsOverlay::place() {
  layer_->setGeometry(rect());
  surface_->setGeometry(layer_->rect());
  // Keeps the gesture surface under its siblings, so that buttons get their presses first.
  surface_->lower();
  const int topHeight = topBar_->sizeHint().height();
  topBar_->setGeometry(0, 0, width(), topHeight);
  topBar_->raise();
  const QSize centreSize = centreColumn_->sizeHint();
  // 68 is the diameter of the play button, so the button is centred vertically and not the whole
  // column. At a height of 600 it starts at 266 and its middle is at 300, and the badge hangs
  // below without pushing it up.
  centreColumn_->setGeometry((width() - centreSize.width()) / 2, (height() - 68) / 2, centreSize.width(),
                             centreSize.height());
  lock_->move(8, (height() - lock_->height()) / 2);
  // Same position as the lock button, so the button stays under the pointer when the lock is
  // switched.
  unlock_->move(8, (height() - unlock_->height()) / 2);
  // Raised after the top bar, so it ends up as the topmost child.
  unlock_->raise();
  const int bottomHeight = bottomBar_->sizeHint().height();
  // Anchored to the lower edge; its height comes from the size hint, so the bar grows upwards.
  bottomBar_->setGeometry(0, height() - bottomHeight, width(), bottomHeight);
}

}  // namespace ovra
