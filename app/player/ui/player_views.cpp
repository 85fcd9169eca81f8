/*
 * Builds the widgets of the player page: message panels, the video area, the position bar and the
 * playback info panel. Player states reach the video area by signal and the position bar through
 * setState(); download sessions and tasks are read from PlayerDownloadsPort each time it signals a
 * change. User input leaves through callbacks (retry, seek, toast) or as a pause or resume call on
 * that port. PlayerVideoArea holds one content widget at a time under a key that says what it
 * shows, replaces it only when the key changes, and has the backend park its video view before a
 * surface goes away.
 */
#include "app/player/ui/player_views.h"

#include "app/core/format.h"
#include "app/core/user_messages.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/mpv_video_view.h"
#include "app/player/ui/player_page_state.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace ovra {

namespace {

// Texts over the video: the app's type at a size of its own.
TextStyle videoTextStyle(int pixelSize) { return appTheme().text.bodyMedium.withSize(pixelSize); }

// A plain child widget does not paint its palette's window colour by itself; filling the
// background has to be switched on as well.
void paintBlack(QWidget *widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, appTheme().overlay.backdrop);
  widget->setPalette(palette);
}

// A press on the groove puts the handle there at once and goes on as a drag of it, as desktop players do:
// the release seeks to where it ends. (A plain slider would only step a page towards the press.)
class PlayerSeekSlider : public QSlider {
 public:
  PlayerSeekSlider() : QSlider(Qt::Horizontal) {}

 protected:
  // Moves the handle under the pointer first and then lets QSlider handle the press. QSlider now
  // finds the press on the handle and starts an ordinary drag, with the usual pressed, moved and
  // released signals. Other buttons and an empty range go to QSlider unchanged.
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
      QStyleOptionSlider option;
      initStyleOption(&option);
      const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
      // A press on the handle itself must not move it, or it would jump to centre on the pointer
      // at the start of each drag.
      if (!handle.contains(event->position().toPoint())) {
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // The span is how far the handle's left edge can travel, and x is where that edge must go
        // to centre the handle on the pointer. With a groove at 0 that is 200 wide, a handle of 20
        // and a range of 0 to 1800, a press at 100 gives x 90 of span 180, so the value is 900.
        // Presses near the ends fall outside the span and give the minimum or maximum.
        const int span = groove.width() - handle.width();
        const int x = int(event->position().x()) - groove.x() - handle.width() / 2;
        setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1)));
      }
    }
    QSlider::mousePressEvent(event);
  }
};

}  // namespace

// ---- PlayerMessagePanel ----------------------------------------------------------------------------------

PlayerMessagePanel::PlayerMessagePanel(const char *icon, const QString &text, std::optional<QString> actionLabel,
                                       std::function<void()> action, bool spinner, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("player-message-panel"));
  auto *column = new QVBoxLayout(this);
  // Centred vertically only: the texts take the panel's width, so a sentence wraps at the panel's edge
  // rather than at the narrow width a wrapping label asks for on its own.
  column->setAlignment(Qt::AlignVCenter);
  column->setContentsMargins(32, 0, 32, 0);
  column->setSpacing(14);
  // The spinner takes the icon's place, so the icon name is not read in that case.
  if (spinner) {
    column->addWidget(new CircularSpinner(36, 3), 0, Qt::AlignHCenter);
  } else {
    column->addWidget(new AppIcon(AppIconRef::line(icon), 40, appTheme().overlay.ink), 0, Qt::AlignHCenter);
  }
  text_ = makeWrappedLabel(text, videoTextStyle(15), appTheme().overlay.ink, Qt::AlignCenter);
  column->addWidget(text_);
  // Both are needed: a label without an action gives no button, so a click can never call an empty
  // function.
  if (actionLabel && action) {
    button_ = makeThemedButton(*actionLabel, ButtonVariant::tonal);
    QObject::connect(button_, &QPushButton::clicked, this, [action] { action(); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
  }
}

QString PlayerMessagePanel::text() const { return text_->text(); }

// ---- PlayerPreparingView ---------------------------------------------------------------------------------

PlayerPreparingView::PlayerPreparingView(const PlayerStreamSession &session, const std::optional<QString> &message,
                                         QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("player-preparing"));
  auto *column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignVCenter);
  column->setContentsMargins(32, 0, 32, 0);
  column->setSpacing(10);
  column->addWidget(new CircularSpinner(36, 3), 0, Qt::AlignHCenter);
  column->addWidget(
      makeWrappedLabel(QStringLiteral("正在准备播放…"), videoTextStyle(16), appTheme().overlay.ink, Qt::AlignCenter));
  column->addWidget(
      makeWrappedLabel(session.fileName, videoTextStyle(13), appTheme().overlay.inkDimmed, Qt::AlignCenter));
  // Only a missing message gets the default text; one that is present but empty is shown empty.
  column->addWidget(makeWrappedLabel(message.value_or(QStringLiteral("正在优先下载视频索引，数据就绪后自动开始播放…")),
                                     videoTextStyle(13), appTheme().overlay.ink, Qt::AlignCenter));
  column->addWidget(makeWrappedLabel(QStringLiteral("可以返回：下载会继续，从传输页再次进入即可。"), videoTextStyle(12),
                                     appTheme().overlay.inkDimmed, Qt::AlignCenter));
}

// ---- PlayerVideoArea -------------------------------------------------------------------------------------

PlayerVideoArea::PlayerVideoArea(PlayerService *player, QWidget *parent)
    : QWidget(parent), player_(player), backend_(player ? qobject_cast<WindowsPlayer *>(&player->backend()) : nullptr) {
  // The backend is null without a player, or when the player's backend is not a WindowsPlayer. The
  // surface then stays black, with no video view in it.
  setObjectName(QStringLiteral("player-video-area"));
  paintBlack(this);
  // The box has the picture's shape and holds the content. The area around it is painted the same
  // colour, so the bars beside the picture do not stand out.
  box_ = new QWidget(this);
  paintBlack(box_);
  if (player_) {
    // The picture's size becomes known only during playback, so the box is fitted again once a
    // state carries one. States without a size leave the layout alone.
    connect(player_, &PlayerService::stateChanged, this, [this](const NativePlayerState &state) {
      if (state.videoWidth > 0 && state.videoHeight > 0) {
        layoutBox();
      }
    });
  }
}

// Music, a missing player and a video whose size is not known yet all get 16:9. A video of 1920 by
// 800 gives 2.4. Never zero, so layoutBox() can divide by it.
double PlayerVideoArea::aspectRatio() const {
  if (isVideo_ && player_) {
    const NativePlayerState state = player_->currentState();
    if (state.videoWidth > 0 && state.videoHeight > 0) {
      return double(state.videoWidth) / state.videoHeight;
    }
  }
  return 16.0 / 9.0;
}

// This body runs before QWidget deletes its children, so the backend can park its view while the
// surface still exists.
PlayerVideoArea::~PlayerVideoArea() { releaseVideoView(); }

// Only the "surface" content can hold the backend's view; for other content there is nothing to
// park.
void PlayerVideoArea::releaseVideoView() {
  if (backend_ && content_ && contentKey_ == QLatin1String("surface")) {
    backend_->parkVideoOutput(content_);
  }
}

// Takes over the new widget, which becomes a child of the box. The release comes first because it
// reads the old content and the old key, both replaced below.
void PlayerVideoArea::setContent(QWidget *content, const QString &key) {
  releaseVideoView();
  if (content_) {
    // Deleted later, not at once: the call may come from a click on the old content's own retry
    // button. Hiding it keeps it off the screen until the event loop deletes it.
    content_->deleteLater();
    content_->hide();
  }
  content_ = content;
  contentKey_ = key;
  // Setting a parent hides a widget, hence the show() at the end.
  content_->setParent(box_);
  content_->setGeometry(box_->rect());
  content_->show();
}

// Picks the content in a fixed order: an error, then the video surface, then the music panel, then
// a black placeholder for a video whose surface is switched off. Repeated calls for the same case
// keep the widget, so a playing video is not torn down by a page update. An error panel kept this
// way also keeps the retry callback it was built with.
void PlayerVideoArea::show(const PlayerStreamSession &session, const AppErrorPtr &playerError, bool surfaceEnabled,
                           std::function<void()> retry) {
  // Must be set before layoutBox(), since aspectRatio() reads it.
  isVideo_ = session.isVideo;
  layoutBox();
  if (playerError) {
    const QString key = QStringLiteral("error:") + userMessageFor(playerError);
    if (contentKey_ != key) {
      videoView_ = nullptr;
      setContent(new PlayerMessagePanel("circle-slash", userMessageFor(playerError), QStringLiteral("重试播放"), retry),
                 key);
    }
    return;
  }
  if (session.isVideo && surfaceEnabled) {
    if (contentKey_ != QLatin1String("surface")) {
      auto *surface = new QWidget;
      surface->setObjectName(QStringLiteral("player-native-surface"));
      paintBlack(surface);
      auto *layout = new QVBoxLayout(surface);
      layout->setContentsMargins(0, 0, 0, 0);
      // In its window first: the backend's view moved into a surface of another window would lose its GL
      // context.
      setContent(surface, QStringLiteral("surface"));
      videoView_ = backend_ ? backend_->videoOutput(surface) : nullptr;
      if (videoView_) {
        layout->addWidget(videoView_);
      }
    }
    return;
  }
  videoView_ = nullptr;
  if (!session.isVideo) {
    // The file name is part of the key, so moving to another song rebuilds the panel with the new
    // name.
    const QString key = QStringLiteral("music:") + session.fileName;
    if (contentKey_ != key) {
      setContent(new PlayerMessagePanel("music", session.fileName), key);
    }
    return;
  }
  // Replacing the surface with this placeholder is what makes setContent() park the video view.
  if (contentKey_ != QLatin1String("released")) {
    auto *placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("player-native-surface-released"));
    paintBlack(placeholder);
    setContent(placeholder, QStringLiteral("released"));
  }
}

void PlayerVideoArea::resizeEvent(QResizeEvent *) { layoutBox(); }

// Fits the largest box of the picture's shape into the area and centres it. The full width is
// tried first; if the height does not fit, the height decides. An area of 1000 by 500 at 16:9
// would need a height of 562, so the box becomes 888 by 500 with 56 pixels free on the left.
void PlayerVideoArea::layoutBox() {
  const double ratio = aspectRatio();
  QSize size(width(), int(width() / ratio));
  if (size.height() > height()) {
    size = QSize(int(height() * ratio), height());
  }
  box_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  // The box has no layout of its own, so the content has to be resized along with it.
  if (content_) {
    content_->setGeometry(box_->rect());
  }
}

// ---- PlayerPositionBar -----------------------------------------------------------------------------------

PlayerPositionBar::PlayerPositionBar(std::function<void(PlayerDuration)> seek, QWidget *parent)
    : QWidget(parent), seek_(std::move(seek)) {
  setObjectName(QStringLiteral("player-position-bar"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  position_ = makeWrappedLabel(QString(), videoTextStyle(12), appTheme().overlay.ink, Qt::AlignCenter);
  duration_ = makeWrappedLabel(QString(), videoTextStyle(12), appTheme().overlay.ink, Qt::AlignCenter);
  slider_ = new PlayerSeekSlider;
  slider_->setObjectName(QStringLiteral("player-position-slider"));
  row->addWidget(position_);
  row->addWidget(slider_, 1);
  row->addWidget(duration_);
  // From here until the release, draggedMs_ replaces the player's position in the bar. The jump to
  // the pressed spot happens before the slider counts as held and so emits no sliderMoved; the
  // press has to record the position itself.
  connect(slider_, &QSlider::sliderPressed, this, [this] {
    draggedMs_ = slider_->sliderPosition();
    refresh();
  });
  connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
    draggedMs_ = value;
    refresh();
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    // Read before the refresh below, which puts the slider back to the last position the player
    // reported.
    const qint64 released = draggedMs_.value_or(slider_->value());
    // The drag value is cleared whether or not the seek succeeds.
    draggedMs_.reset();
    refresh();
    if (seek_) {
      seek_(std::chrono::milliseconds(released));
    }
  });
  refresh();
}

// States that arrive during a drag are stored, but the bar goes on showing the dragged position
// until the release.
void PlayerPositionBar::setState(const NativePlayerState &state) {
  state_ = state;
  refresh();
}

void PlayerPositionBar::refresh() {
  const qint64 durationMs =
      state_.duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*state_.duration).count() : 0;
  // A duration that is missing or under one millisecond counts as unknown: the slider is disabled,
  // its range is 0 to 1 and the total reads "--:--".
  const bool known = durationMs >= 1;
  // The slider counts in int milliseconds, so its range ends just under 25 days.
  const int maximum = known ? int(std::min<qint64>(durationMs, std::numeric_limits<int>::max())) : 1;
  const qint64 positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(state_.position).count();
  // Keeps the shown time inside the range: a position of 61000 in a file of 60000 shows as 60000.
  const qint64 shown = std::clamp<qint64>(draggedMs_.value_or(positionMs), 0, maximum);
  // These changes are not the user's. Shrinking the range while the handle is held can make the
  // slider emit sliderMoved, which would overwrite draggedMs_ and call this method again.
  const QSignalBlocker block(slider_);
  slider_->setEnabled(known);
  slider_->setMaximum(maximum);
  // While the user holds the handle, playback must not pull it away.
  if (!slider_->isSliderDown()) {
    slider_->setValue(int(shown));
  }
  position_->setText(formatPlaybackTime(std::chrono::milliseconds(shown)));
  duration_->setText(known ? formatPlaybackTime(*state_.duration) : QStringLiteral("--:--"));
}

QString PlayerPositionBar::positionText() const { return position_->text(); }
QString PlayerPositionBar::durationText() const { return duration_->text(); }

// ---- PlaybackInfoPanel -----------------------------------------------------------------------------------

PlaybackInfoPanel::PlaybackInfoPanel(const PlayerStreamSession &session, PlayerDownloadsPort *downloads,
                                     std::function<void(const QString &, PlayerToastTone)> toast, QWidget *parent)
    : QWidget(parent), session_(session), downloads_(downloads), toast_(std::move(toast)) {
  setObjectName(QStringLiteral("playback-info-panel"));
  auto *column = new QVBoxLayout(this);
  column->setSpacing(8);
  mode_ = makeWrappedLabel(QString(), videoTextStyle(14), appTheme().overlay.ink, Qt::AlignCenter);
  status_ = makeWrappedLabel(QString(), videoTextStyle(12), appTheme().overlay.inkDimmed, Qt::AlignCenter);
  priority_ = makeWrappedLabel(QString(), videoTextStyle(12), appTheme().overlay.inkDimmed, Qt::AlignCenter);
  for (QLabel *label : {mode_, status_, priority_}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  progress_ = new QProgressBar;
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(4);
  action_ = makeThemedButton(QString(), ButtonVariant::tonal);
  action_->setObjectName(QStringLiteral("playback-info-task-action"));
  column->addWidget(mode_);
  column->addWidget(progress_);
  column->addWidget(status_);
  column->addWidget(priority_);
  column->addWidget(action_, 0, Qt::AlignLeft);
  // The button's text decides what a click does: the pause text pauses, anything else resumes.
  // Changing that text in refresh() means changing it here too.
  connect(action_, &QPushButton::clicked, this,
          [this] { runTaskAction(action_->text() == QStringLiteral("暂停下载")); });
  if (downloads_) {
    connect(downloads_, &PlayerDownloadsPort::tasksChanged, this, &PlaybackInfoPanel::refresh);
    connect(downloads_, &PlayerDownloadsPort::sessionsChanged, this, &PlaybackInfoPanel::refresh);
  }
  refresh();
}

void PlaybackInfoPanel::refresh() {
  // The controller's current session replaces the page's copy: it knows when the download finished.
  PlayerStreamSession session = session_;
  std::optional<PlayerTaskEntry> task;
  if (downloads_) {
    if (auto current = downloads_->session(session_.taskId)) {
      session = *current;
    }
    // Without a port, or with no entry for this task, the task stays empty: the progress bar and
    // the button are hidden and the status says so. If several entries match, the last one counts.
    for (const PlayerTaskEntry &entry : downloads_->tasks()) {
      if (entry.taskId == session_.taskId) {
        task = entry;
      }
    }
  }
  mode_->setText(session.isLive() ? QStringLiteral("边下边播中") : QStringLiteral("已完成下载，本机播放"));
  progress_->setVisible(task.has_value());
  if (!task) {
    status_->setText(QStringLiteral("任务状态不可用"));
  } else {
    // The bar counts in thousandths, so a progress of 0.5 is 500. At zero the empty range 0 to 0
    // turns it into a busy indicator.
    if (task->progress > 0) {
      progress_->setRange(0, 1000);
      progress_->setValue(int(task->progress * 1000));
    } else {
      progress_->setRange(0, 0);
    }
    // A running download ends the line with its speed, or "--" while that is unknown; other states
    // end it with their label.
    const QString tail =
        task->status == PlayerTaskStatus::downloading
            ? (task->bytesPerSecond ? Format::bytes(qint64(*task->bytesPerSecond)) + QStringLiteral("/s")
                                    : QStringLiteral("--"))
            : playerTaskStatusLabel(task->status);
    status_->setText(QStringLiteral("已下载 ") + Format::bytes(task->downloadedBytes) + QStringLiteral(" / ") +
                     Format::bytes(task->totalBytes) + QStringLiteral(" · ") + tail);
  }
  priority_->setText(QStringLiteral("播放区域已提升下载优先级（已下发 ") + QString::number(session.priorityRequests) +
                     QStringLiteral(" 次）") +
                     (session.isLive() ? QStringLiteral("：播放器读到哪里，就先下哪里") : QString()) +
                     QStringLiteral("。"));
  // Stays empty without a task and in the states that can be neither paused nor resumed, and an
  // empty text hides the button.
  QString action;
  if (task) {
    switch (task->status) {
      case PlayerTaskStatus::downloading:
      case PlayerTaskStatus::queued:
      case PlayerTaskStatus::waiting:
      case PlayerTaskStatus::parsing:
        action = QStringLiteral("暂停下载");
        break;
      case PlayerTaskStatus::paused:
        action = QStringLiteral("继续下载");
        break;
      default:
        break;
    }
  }
  action_->setText(action);
  action_->setVisible(!action.isEmpty());
}

void PlaybackInfoPanel::runTaskAction(bool pause) {
  if (!downloads_) {
    return;
  }
  // The lambda captures nothing and takes its data as parameters: those are copied into the
  // coroutine, while captures would die with the lambda when this method returns. The panel may
  // close during the wait, so it is checked before its toast is used. The port was checked above
  // and is called before the first wait.
  auto run = [](QPointer<PlaybackInfoPanel> self, QPointer<PlayerDownloadsPort> downloads, QString taskId,
                bool pauseTask) -> QCoro::Task<void> {
    auto job = pauseTask ? downloads->pauseTask(taskId) : downloads->resumeTask(taskId);
    const Result<void> result = co_await std::move(job);
    if (self && result.isFailure() && self->toast_) {
      self->toast_(userMessageFor(result.error()), PlayerToastTone::error);
    }
  };
  // Nothing in the panel changes here; the button's text follows when the port signals the task's
  // new state.
  run(QPointer<PlaybackInfoPanel>(this), downloads_, session_.taskId, pause);
}

QStringList PlaybackInfoPanel::lines() const {
  QStringList out{mode_->text(), status_->text(), priority_->text()};
  // isVisible() is false while the panel or a parent is not shown, so the text is tested too; this
  // way an unshown panel still lists its action.
  if (action_->isVisible() || !action_->text().isEmpty()) {
    out << action_->text();
  }
  return out;
}

}  // namespace ovra
