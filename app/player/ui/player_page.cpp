/*
 * Shows a player state object as a stack of full-page layers and feeds taps, drags, keys and menu
 * choices back into that state. The constructor builds the fixed layers, wires their callbacks,
 * renders once and then starts the state. From then on the state's changed signal drives render(),
 * which picks the centre content, decides which layers are visible, and finishes with place() for
 * geometry and stacking and liftSubtitles() for the subtitle offset. Input handlers do not touch
 * the layers themselves; they call the state and leave the update to the next render. The more
 * menu is a coroutine that waits on a sheet and hands the choice back to the state.
 */
#include "app/player/ui/player_page.h"

#include "app/core/user_messages.h"
#include "app/player/domain/player_service.h"
#include "app/player/ui/player_controls.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_sheet.h"
#include "app/player/ui/player_views.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

TextStyle infoSheetTextStyle(int pixelSize) { return appTheme().text.bodyMedium.withSize(pixelSize); }

}  // namespace

PlayerPage::PlayerPage(PlayerPageEnv env, std::optional<QString> taskId, std::optional<QString> resourceId,
                       std::optional<QString> resourceFileId, QWidget *parent)
    : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("player-page"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, appTheme().overlay.backdrop);
  setPalette(palette);

  // env_ already holds a copy, so the parameter can be moved away here. Code below must read env_,
  // not env.
  state_ =
      new PlayerPageState(std::move(env), std::move(taskId), std::move(resourceId), std::move(resourceFileId), this);
  PlayerPageState *state = state_;

  centre_ = new QWidget(this);
  // Unlike the other centre contents, the video area is built once and reused; it stays hidden
  // until render() selects it.
  videoArea_ = new PlayerVideoArea(env_.player, centre_);
  videoArea_->hide();

  bufferOverlay_ = makeBufferHoldNotice(this);

  // One set of handlers serves two surfaces: hiddenSurface_ while the controls are away and the
  // overlay's own surface while they show. It is therefore copied into both, not moved.
  PlayerGestureSurface::Callbacks gestures;
  gestures.tap = [state] { state->onSurfaceTap(); };
  gestures.seekStart = [state](double x) { state->onSeekDragStart(x); };
  // The page width is read at each update, so a resize in mid-drag is scaled to the new size.
  gestures.seekUpdate = [this, state](double x) { state->onSeekDragUpdate(x, width()); };
  gestures.seekEnd = [state] { state->onSeekDragEnd(); };
  gestures.seekCancel = [state] { state->onSeekDragCancel(); };
  gestures.volumeStart = [state](double y) { state->onVolumeDragStart(y); };
  gestures.volumeUpdate = [this, state](double y) { state->onVolumeDragUpdate(y, height()); };
  gestures.volumeEnd = [state] { state->onVolumeDragEnd(); };
  gestures.volumeCancel = [state] { state->onVolumeDragCancel(); };
  hiddenSurface_ = new PlayerGestureSurface(gestures, this);

  PlayerControlsCallbacks callbacks;
  callbacks.back = [state] { state->requestClose(); };
  callbacks.more = [state] {
    state->revealControls();
    state->showMoreMenu();
  };
  callbacks.playPause = [state](NativePlayerState playerState) {
    state->revealControls();
    state->togglePlayPause(playerState);
  };
  callbacks.seek = [state](PlayerDuration position) {
    state->revealControls();
    state->seekTo(position);
  };
  callbacks.subtitles = [state] {
    state->revealControls();
    state->toggleSubtitlePanel();
  };
  callbacks.lock = [state] { state->toggleLock(); };
  callbacks.gestures = gestures;
  controls_ = new PlayerControlsOverlay(callbacks, this);

  seekPreview_ = new PlayerPreviewCard(QStringLiteral("player-seek-preview"), this);
  volumePreview_ = new PlayerPreviewCard(QStringLiteral("player-volume-preview"), this);
  backButton_ = new PlayerRoundButton(
      "chevron-left", QStringLiteral("返回"), 40, 22, [state] { state->requestClose(); }, this);
  backButton_->setObjectName(QStringLiteral("player-page-back"));

  connect(state_, &PlayerPageState::changed, this, &PlayerPage::render);
  // The returned task is dropped on purpose of the signal connection; a QCoro coroutine starts at
  // once and keeps running without its task object.
  connect(state_, &PlayerPageState::moreMenuRequested, this, [this](bool live) { runMoreMenu(live); });
  connect(state_, &PlayerPageState::infoSheetRequested, this, &PlayerPage::showInfoSheet);
  if (env_.player) {
    connect(env_.player, &PlayerService::trackSetChanged, this, &PlayerPage::render);
  }
  // Rendering first gives the page its centre content and layer visibility from the initial fields
  // before start() can change them.
  render();
  state_->start();
}

// Runs while the child widgets still exist, since QWidget's own destructor deletes them only after
// this body.
PlayerPage::~PlayerPage() { state_->dispose(); }

// The page takes ownership of the panel through setParent, and null just removes the current one.
// Reparenting hides a widget, so the render() at the end is what makes the panel visible if the
// state has it open.
void PlayerPage::setSubtitlePanel(QWidget *panel) {
  if (subtitlePanel_) {
    subtitlePanel_->deleteLater();
  }
  subtitlePanel_ = panel;
  if (panel) {
    panel->setParent(this);
  }
  place();
  render();
}

void PlayerPage::showCentre(QWidget *widget, const QString &key) {
  // The old content is deleted later, not at once: a render set off by the retry button would
  // otherwise destroy the panel still handling that click. The video area is exempt because it is
  // reused.
  if (centreContent_ && centreContent_ != videoArea_) {
    centreContent_->deleteLater();
    centreContent_->hide();
  }
  centreKey_ = key;
  centreContent_ = widget;
  if (widget != videoArea_) {
    videoArea_->hide();
    widget->setParent(centre_);
  }
  widget->setGeometry(centre_->rect());
  // A child added to an already visible parent stays hidden until it is shown explicitly.
  widget->show();
}

void PlayerPage::showMessage(const QString &key, const char *icon, const QString &text, bool spinner, bool retry) {
  // Renders are frequent, so an unchanged key keeps the existing panel and its spinner. Text that
  // can vary must therefore be part of the key, or a new text would not appear.
  if (centreKey_ == key) {
    return;
  }
  PlayerPageState *state = state_;
  auto *panel = retry ? new PlayerMessagePanel(icon, text, QStringLiteral("重试"), [state] { state->retryOpen(); })
                      : new PlayerMessagePanel(icon, text, std::nullopt, {}, spinner);
  showCentre(panel, key);
}

// The branches are ordered by precedence: opening hides an earlier error, an error hides a missing
// session, and the video appears only once a session exists and is not waiting for readiness.
void PlayerPage::render() {
  const PlayerPageState::Fields &f = state_->fields();
  const bool active = state_->isActive();
  if (f.opening) {
    showMessage(QStringLiteral("opening"), "", QStringLiteral("正在打开播放器…"), true, false);
  } else if (f.openError) {
    const QString text = f.openErrorText.value_or(userMessageFor(f.openError));
    showMessage(QStringLiteral("error:") + text, "circle-alert", text, false, true);
  } else if (!f.session) {
    showMessage(QStringLiteral("none"), "circle-help", QStringLiteral("没有可播放的文件。"), false, false);
  } else if (f.waitingForReadiness) {
    const QString key = QStringLiteral("preparing:") + f.readinessMessage.value_or(QString());
    if (centreKey_ != key) {
      showCentre(new PlayerPreparingView(*f.session, f.readinessMessage), key);
    }
  } else {
    if (centreKey_ != QLatin1String("video")) {
      showCentre(videoArea_, QStringLiteral("video"));
    }
    PlayerPageState *state = state_;
    const PlayerStreamSession session = *f.session;
    // Called on each render, not just on the swap, so errors and surface changes reach the video
    // area. The callback holds its own copy of the session but reads the catalog when it runs.
    videoArea_->show(session, f.playerError, f.surfaceEnabled,
                     [state, session] { state->openPlayer(session, state->fields().catalog); });
  }

  // The full controls carry their own buffering badge, so this notice appears only without them:
  // with bufferHold set and the controls visible it is hidden, and locking brings it back.
  bufferOverlay_->setVisible(f.bufferHold && (!f.controlsVisible || f.locked));
  // Exact complement of showControls while active: one of the two layers takes the mouse, and
  // neither does when inactive.
  hiddenSurface_->setVisible(active && !f.locked && !f.controlsVisible && !f.playerError);
  const bool showControls = active && (f.controlsVisible || f.locked || f.playerError);
  PlayerControlsInputs inputs;
  inputs.locked = f.locked;
  inputs.hasPlayerError = bool(f.playerError);
  inputs.bufferHold = f.bufferHold;
  inputs.title = f.session ? f.session->fileName : QString();
  inputs.modeLabel = f.session && f.session->isLive() ? QStringLiteral("边下边播") : QStringLiteral("本机文件播放");
  inputs.state = state_->playerState();
  inputs.subtitleLabel = state_->subtitleButtonLabel();
  controls_->setInputs(inputs);
  controls_->setVisible(showControls);
  // Fades only on the change from hidden to shown; otherwise each state change during playback
  // would restart the fade. Locking does not trigger it, as the overlay stays shown.
  if (showControls && !controlsShown_) {
    controls_->fadeIn();
  }
  controlsShown_ = showControls;
  if (subtitlePanel_) {
    subtitlePanel_->setVisible(active && !f.locked && f.subtitlePanelOpen);
  }
  seekPreview_->setVisible(active && f.seeking);
  if (f.seeking) {
    seekPreview_->showSeek(f.seekStartPosition, f.seekTarget, f.seekDuration);
  }
  volumePreview_->setVisible(active && f.volumeDragging);
  if (f.volumeDragging) {
    volumePreview_->showVolume(f.volumeShown);
  }
  // The overlay with its own back button is hidden while inactive, so this one keeps a way out
  // during opening or after an error.
  backButton_->setVisible(!active);
  // Comes after the preview cards are filled because it centres them by their current size. The
  // lift follows, since it depends on the overlay's visibility and geometry.
  place();
  liftSubtitles();
}

void PlayerPage::place() {
  centre_->setGeometry(rect());
  if (centreContent_) {
    centreContent_->setGeometry(centre_->rect());
  }
  const QSize badge = bufferOverlay_->sizeHint();
  bufferOverlay_->setGeometry((width() - badge.width()) / 2, (height() - badge.height()) / 2, badge.width(),
                              badge.height());
  hiddenSurface_->setGeometry(rect());
  controls_->setGeometry(rect());
  if (subtitlePanel_) {
    // The panel knows its own width (a share of the page's); a plain widget keeps 380.
    const int hinted = subtitlePanel_->sizeHint().width();
    // A plain widget without a layout hints -1 and gets 380: on a 1280 px page it starts at x =
    // 900. On a 300 px page the panel shrinks to 300 and covers it all.
    const int panelWidth = std::min(width(), hinted > 0 ? hinted : 380);
    subtitlePanel_->setGeometry(width() - panelWidth, 0, panelWidth, height());
  }
  seekPreview_->move((width() - seekPreview_->width()) / 2, (height() - seekPreview_->height()) / 2);
  volumePreview_->move((width() - volumePreview_->width()) / 2, (height() - volumePreview_->height()) / 2);
  backButton_->move(12, 12);
  // Bottom to top, as the layers are listed.
  for (QWidget *layer : {static_cast<QWidget *>(centre_), bufferOverlay_, static_cast<QWidget *>(hiddenSurface_),
                         static_cast<QWidget *>(controls_)}) {
    // Each raise() puts the widget above all its siblings, so the last one raised ends on top.
    layer->raise();
  }
  if (subtitlePanel_) {
    subtitlePanel_->raise();
  }
  seekPreview_->raise();
  volumePreview_->raise();
  backButton_->raise();
  // Must stay last: every render restacks the layers and would otherwise bury an open sheet.
  if (sheet_) {
    sheet_->raise();
  }
}

void PlayerPage::resizeEvent(QResizeEvent *) {
  place();
  liftSubtitles();
}

// Converts the height under the bottom bar into a percentage of the page, rounded up so the
// subtitles clear the bar: 90 px of 700 gives 12.86, so 13. A zero height gives 0.
void PlayerPage::liftSubtitles() {
  const int cover = controls_->bottomCover();
  const int percent = cover > 0 && height() > 0 ? std::clamp(int(std::ceil(100.0 * cover / height())), 0, 100) : 0;
  if (percent == subtitleLift_ || !env_.player) {
    return;
  }
  // Stored before the call completes, so repeated renders do not send the same value again; a
  // failed call is not repeated until the percentage changes.
  subtitleLift_ = percent;
  spawnGuarded(env_.player->setSubtitleLift(percent), QStringLiteral("subtitle lift"));
}

void PlayerPage::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape closes an open sheet first, with no choice made; only without a sheet does it ask to
    // close the page.
    if (sheet_) {
      sheet_->finish(std::nullopt);
    } else {
      state_->requestClose();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void PlayerPage::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::BackButton) {
    state_->requestClose();
    return;
  }
  QWidget::mousePressEvent(event);
}

// Resolves to nullopt when the sheet is dismissed. The code after the co_await uses only the local
// choice, so it does not touch the page, which may be gone by then.
QCoro::Task<std::optional<PlayerMenuAction>> PlayerPage::askMoreMenu(bool live) {
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("player-more-menu"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 10, 0, 16);
  column->setSpacing(0);
  auto *sheet = new PlayerSheet(this, content);
  // The numbers 0 to 2 are cast straight to PlayerMenuAction below, so they must match the enum's
  // values when entries are added or reordered.
  column->addWidget(makeSheetEntry(sheet, 0, "refresh-cw", QStringLiteral("重新加载播放器"), std::nullopt));
  column->addWidget(makeSheetEntry(sheet, 1, "captions", QStringLiteral("重新扫描本机字幕"), std::nullopt));
  column->addWidget(
      makeSheetEntry(sheet, 2, "info", QStringLiteral("播放信息"),
                     live ? QStringLiteral("边下边播 · 播放位置优先下载") : QStringLiteral("本机文件播放")));
  sheet_ = sheet;
  place();
  auto wait = sheet->result();
  const std::optional<int> choice = co_await std::move(wait);
  if (!choice) {
    co_return std::nullopt;
  }
  co_return static_cast<PlayerMenuAction>(*choice);
}

QCoro::Task<void> PlayerPage::runMoreMenu(bool live) {
  // The page can be destroyed while the menu is open; the QPointer then becomes null, and the
  // check keeps state_ from being read through a dead page. A dismissed menu is still reported, as
  // nullopt.
  QPointer<PlayerPage> self(this);
  auto ask = askMoreMenu(live);
  const std::optional<PlayerMenuAction> action = co_await std::move(ask);
  if (!self) {
    co_return;
  }
  auto handle = state_->onMenuAction(action);
  co_await std::move(handle);
}

void PlayerPage::showInfoSheet() {
  const auto &session = state_->fields().session;
  if (!session) {
    return;
  }
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("player-info-sheet"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(10);
  column->addWidget(makeWrappedLabel(QStringLiteral("播放信息"), infoSheetTextStyle(17), appTheme().overlay.ink));
  column->addWidget(new PlaybackInfoPanel(*session, env_.downloads, env_.toast));
  QLabel *path = makeWrappedLabel(QStringLiteral("文件路径：") + session->localPath, infoSheetTextStyle(12),
                                  appTheme().overlay.inkDimmed);
  path->setObjectName(QStringLiteral("player-info-path"));
  column->addWidget(path);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  content->setAutoFillBackground(false);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  // Measured after the content is filled: a 300 px hint gives a minimum of 304, while a 600 px one
  // is capped at 420 and the rest scrolls.
  scroll->setMinimumHeight(std::min(content->sizeHint().height() + 4, 420));
  // Set before place(), which raises the sheet above the other layers; Escape also finds it
  // through this field.
  sheet_ = new PlayerSheet(this, scroll);
  place();
}

}  // namespace ovra
