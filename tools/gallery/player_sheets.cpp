// The player page in its states, driven through its own state over a scripted backend: the centre
// panels, the controls (shown, locked, with a player error), the seek and volume previews, the
// buffering badge, the more menu and the playback info sheet of a paused download.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "app/player/domain/mpv/mpv_kernel.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_views.h"
#include "support/media/test_media.h"
#include "support/player/fake_downloads_port.h"
#include "support/player/scripted_player.h"
#include "tools/gallery/gallery_registry.h"

#include <QLabel>
#include <QPainter>

#include <mpv/client.h>
#include <mpv/render.h>

namespace ovra::gallery {

namespace player_sheets {

using namespace std::chrono_literals;

// The services of one sheet, kept for as long as its page.
struct World : QObject {
  // Declaration order matters: the player is built from the backend, so the backend must be
  // constructed first and, as members die in reverse order, destroyed last.
  testing::ScriptedPlayer backend;
  PlayerService player{backend};
  // Runs on the system clock and system timers, so its results arrive in real time and the sheets
  // have to wait for them with settle().
  StreamingReadiness readiness{[] { return RemoteConfig::bundled(); }, Clock::system(), TimerSource::system()};
  testing::FakeDownloadsPort downloads;
  // Removes its directory when the World is destroyed, so the written files last as long as the
  // page that owns the World.
  QTemporaryDir dir;

  // Hands out raw pointers into this World, so the World must outlive any page built from the
  // result. The callbacks do nothing but are set, so the page can call them. The struct is
  // returned by value, and a sheet may alter its copy without touching the World.
  PlayerPageEnv env() {
    PlayerPageEnv e;
    e.player = &player;
    e.readiness = &readiness;
    e.downloads = &downloads;
    e.track = [](const QString &, const EventPropertyMap &) {};
    e.reportError = [](const AppErrorPtr &, const QString &) {};
    e.toast = [](const QString &, PlayerToastTone) {};
    e.pop = [] {};
    return e;
  }
  // A file whose head is written, so the readiness check passes at once.
  QString file(const QString &name) {
    const QString path = dir.filePath(name);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray(4096, 'x'));
    return path;
  }
  // Writes the file first, then stores a task that points at its path. A sheet that needs the file
  // to be absent must call putTask itself, as preparing() does.
  void addTask(const QString &id, PlayerTaskStatus status, const QString &name, bool video = true) {
    const QString path = file(name);
    // The fraction follows from the byte counts: 504365056 of 1096810496 is 481 of 1046 MiB, about
    // 0.46. The last value exists only while downloading; other statuses get nullopt.
    downloads.putTask({id, status, status == PlayerTaskStatus::completed ? 1.0 : 0.46, 504365056, 1096810496,
                       status == PlayerTaskStatus::downloading ? std::optional<double>(2936012.8) : std::nullopt},
                      {"res-1", "res-1_0", name, path, 1096810496, video});
  }
};

// Runs the event loop in steps of about 5 ms until the condition holds or 3000 ms have passed. The
// condition is tested before the first step, so one that already holds returns at once. A timeout
// is not reported: the caller simply continues with the state reached so far.
void settle(const std::function<bool()> &done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 3000) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

PlayerPage *pageFor(World *world, std::optional<QString> taskId) {
  auto *page = new PlayerPage(world->env(), std::move(taskId), std::nullopt, std::nullopt);
  // Makes the page own the World. Children are deleted by the base class destructor, after
  // PlayerPage's own members are gone, so those members can still use the services while they shut
  // down.
  world->setParent(page);
  page->resize(1360, 820);
  return page;
}

// Plays nothing: it emits a state as if the backend had reported it. With 75s and 3725s the page
// is told 1:15 of 1:02:05. Nothing advances the position afterwards, which keeps the picture
// still.
void playAt(World *world, PlayerDuration position, PlayerDuration duration, bool playing = true) {
  NativePlayerState state;
  state.playbackState = playing ? NativePlaybackState::playing : NativePlaybackState::paused;
  state.playing = playing;
  state.position = position;
  state.duration = duration;
  state.videoWidth = 1920;
  state.videoHeight = 1080;
  emit world->backend.stateEvent(kPlayerPageId, state);
}

const QString kLongName = QStringLiteral("[字幕组] 一部名字相当长的纪录片 第12集 深海之下的光与影 1080p WEB-DL.mkv");

// A page playing a downloading file, its controls shown.
PlayerPage *playingPage(PlayerTaskStatus status = PlayerTaskStatus::downloading) {
  auto *world = new World;
  world->addTask("t", status, kLongName);
  PlayerPage *page = pageFor(world, QStringLiteral("t"));
  // The page opens its file asynchronously, so the position is sent only once it is active with
  // its surface enabled.
  settle([page] { return page->state().isActive() && page->state().fields().surfaceEnabled; });
  playAt(world, 75s, 3725s);
  return page;
}

QWidget *opening() {
  auto *world = new World;
  PlayerPageEnv env = world->env();
  env.downloads = nullptr;  // nothing answers: the page stays opening
  auto *page = new PlayerPage(env, QStringLiteral("t"), std::nullopt, std::nullopt);
  // Done by hand here because pageFor() always uses the unmodified env.
  world->setParent(page);
  return page;
}

// Without a task id there is nothing to look up, so the wait is for the opening phase to end, not
// for playback.
QWidget *missingIds() {
  PlayerPage *page = pageFor(new World, std::nullopt);
  settle([page] { return !page->state().fields().opening; });
  return page;
}

QWidget *preparing() {
  auto *world = new World;
  // Stores the task directly because addTask() would write the file. With no file at this path,
  // the readiness check cannot pass at once and the page stays in its waiting state.
  world->downloads.putTask({"t", PlayerTaskStatus::downloading, 0.02, 2097152, 1096810496, 1048576},
                           {"res-1", "res-1_0", kLongName, world->dir.filePath("absent.mkv"), 1096810496, true});
  PlayerPage *page = pageFor(world, QStringLiteral("t"));
  settle([page] { return page->state().fields().waitingForReadiness; });
  return page;
}

QWidget *controlsShown() { return playingPage(); }

QWidget *controlsLocked() {
  PlayerPage *page = playingPage();
  page->state().toggleLock();
  return page;
}

QWidget *controlsError() {
  auto *world = new World;
  // Must be set before the page exists, since creating the page is what leads to the open call.
  world->backend.failOpen = true;
  world->addTask("t", PlayerTaskStatus::completed, kLongName);
  PlayerPage *page = pageFor(world, QStringLiteral("t"));
  settle([page] { return bool(page->state().fields().playerError); });
  return page;
}

QWidget *seekPreview() {
  PlayerPage *page = playingPage();
  // Drags from 300 to 980 in a width of 1360, the width set by pageFor(): 680 to the right, half
  // the page. The drag is never ended, so the preview stays up.
  page->state().onSeekDragStart(300);
  page->state().onSeekDragUpdate(980, 1360);
  return page;
}

QWidget *volumePreview() {
  PlayerPage *page = playingPage();
  // The drag starts from the current volume, so that value has to be known first. The move from
  // 600 to 395 is 205 upwards, a quarter of the page height of 820. Again no end is sent.
  settle([page] { return page->state().fields().playerVolume.has_value(); });
  page->state().onVolumeDragStart(600);
  page->state().onVolumeDragUpdate(395, 820);
  return page;
}

QWidget *bufferingBadge() {
  auto *world = new World;
  // Answers 1048576 whatever is asked, so the buffer never appears to grow and the hold does not
  // clear while the sheet is drawn.
  world->downloads.setBufferAheadAnswer([](qint64, qint64) { return std::optional<qint64>(1048576); });
  world->addTask("t", PlayerTaskStatus::downloading, kLongName);
  PlayerPage *page = pageFor(world, QStringLiteral("t"));
  settle([page] { return page->state().isActive(); });
  playAt(world, 75s, 3725s);
  settle([page] { return page->state().fields().bufferHold; });
  page->state().onSurfaceTap();  // controls hidden: the badge sits alone over the video
  return page;
}

QWidget *moreMenu() {
  PlayerPage *page = playingPage();
  page->state().showMoreMenu();
  // The menu does not have to be there when showMoreMenu() returns, so wait for the sheet itself.
  settle([page] { return page->sheet() != nullptr; });
  return page;
}

QWidget *infoSheetPaused() {
  // Only the download is paused; playingPage() still reports the player as playing.
  PlayerPage *page = playingPage(PlayerTaskStatus::paused);
  page->showInfoSheet();
  return page;
}

QWidget *audioFile() {
  auto *world = new World;
  world->addTask("t", PlayerTaskStatus::completed, QStringLiteral("晨间电台 第3期.mp3"), false);
  PlayerPage *page = pageFor(world, QStringLiteral("t"));
  settle([page] { return page->state().isActive() && page->state().fields().surfaceEnabled; });
  playAt(world, 12s, 1800s);
  return page;
}

// A frame of the generated clip decoded by the kernel and drawn through libmpv's software render API
// (the gallery runs without OpenGL).
QImage decodedFrame() {
  // The null audio output needs no sound device, and starting paused keeps playback from running
  // past the wanted frame.
  MpvKernel kernel(MpvKernel::Options{{"ao", "null"}, {"pause", "yes"}});
  mpv_render_context *render = nullptr;
  mpv_render_param params[]{{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&render, kernel.handle(), params) < 0) {
    // The null image is harmless to FrameBackdrop: drawing it does nothing, so the backdrop is
    // plain black.
    return {};
  }
  // Comes before loading, because libmpv's video output needs a render context when the file's
  // video starts.
  kernel.attachRenderContext();
  bool loaded = false;
  // Takes pointers as parameters instead of capturing, because parameters are copied into the
  // coroutine frame while captures stay in the lambda object. Errors are swallowed and the flag is
  // set either way, so a failed load ends the wait early.
  auto load = [](MpvKernel *k, bool *done) -> QCoro::Task<void> {
    try {
      auto job = k->loadFile(testing::testMedia().mp4, 1.0);
      co_await std::move(job);
    } catch (...) {
    }
    *done = true;
  };
  load(&kernel, &loaded);
  settle([&loaded] { return loaded; });
  // This format matches "rgb0" below: four bytes per pixel in the order red, green, blue, unused.
  // A row is therefore 1280 * 4 = 5120 bytes, passed on as the stride.
  QImage image(1280, 720, QImage::Format_RGBX8888);
  image.fill(Qt::black);
  int size[2] = {image.width(), image.height()};
  size_t stride = size_t(image.bytesPerLine());
  mpv_render_param frame[]{{MPV_RENDER_PARAM_SW_SIZE, size},
                           {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char *>("rgb0")},
                           {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                           {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                           {MPV_RENDER_PARAM_INVALID, nullptr}};
  // Polls until libmpv reports a new frame. After a timeout the render call still runs, with
  // whatever libmpv has.
  settle([render] { return (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME) != 0; });
  mpv_render_context_render(render, frame);
  // The order is required: detach from the kernel, free the render context, and only then let the
  // kernel go at return. libmpv wants the context freed before its player handle.
  kernel.detachRenderContext();
  mpv_render_context_free(render);
  return image;
}

// Paints a frame fitted into its own area, over black.
class FrameBackdrop : public QWidget {
 public:
  FrameBackdrop(QImage frame, QWidget *area) : QWidget(area), frame_(std::move(frame)) {
    // The backdrop is in no layout, so it watches its parent for resizes and copies the new
    // rectangle. The filter returns false, so the area still handles its own events.
    area->installEventFilter(this);
    setGeometry(area->rect());
  }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Scales by the tighter side and centres the rest: 1280x720 in a 1360x820 area becomes
    // 1360x765, with its top at 55 / 2 = 27.
    const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), frame_);
  }

 private:
  QImage frame_;
};

// The controls over a real decoded frame: the frame is the video area's backdrop.
QWidget *controlsOverFrame() {
  PlayerPage *page = playingPage(PlayerTaskStatus::completed);
  (new FrameBackdrop(decodedFrame(), page->videoArea()))->show();
  return page;
}

}  // namespace player_sheets

OVRA_GALLERY_PAGE("player_opening", player_sheets::opening);
OVRA_GALLERY_PAGE("player_missing_ids", player_sheets::missingIds);
OVRA_GALLERY_PAGE("player_preparing", player_sheets::preparing);
OVRA_GALLERY_PAGE("player_audio", player_sheets::audioFile);
OVRA_GALLERY_PAGE("player_controls", player_sheets::controlsShown);
OVRA_GALLERY_PAGE("player_controls_locked", player_sheets::controlsLocked);
OVRA_GALLERY_PAGE("player_controls_error", player_sheets::controlsError);
OVRA_GALLERY_PAGE("player_seek_preview", player_sheets::seekPreview);
OVRA_GALLERY_PAGE("player_volume_preview", player_sheets::volumePreview);
OVRA_GALLERY_PAGE("player_buffering", player_sheets::bufferingBadge);
OVRA_GALLERY_PAGE("player_more_menu", player_sheets::moreMenu);
OVRA_GALLERY_PAGE("player_info_paused", player_sheets::infoSheetPaused);
OVRA_GALLERY_PAGE("player_controls_over_frame", player_sheets::controlsOverFrame);

}  // namespace ovra::gallery
