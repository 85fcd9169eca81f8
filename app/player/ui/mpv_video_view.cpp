/*
 * Draws one player's video into an OpenGL widget and paints the subtitle text over it. libmpv
 * reports a new frame on its own thread; the report is posted to the widget's thread, which
 * schedules a repaint, and paintGL then renders the frame. The render context exists between
 * initializeGL and the first of three events: the kernel going away, the GL context going away, or
 * the view's destruction. Each of them leads to the same release function.
 */
#include "app/player/ui/mpv_video_view.h"

#include "app/player/domain/mpv/mpv_kernel.h"
#include "app/player/domain/mpv/mpv_library.h"
#include "app/shell/ui/theme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace ovra {

namespace {

// libmpv looks up its GL functions through this, so a context must be current during the call;
// without one the lookup gives null.
void *glProcAddress(void *, const char *name) {
  QOpenGLContext *context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// The render calls of this file, resolved once when the first video view starts (mpv_library.h).
struct RenderCalls {
  OVRA_MPV_ENTRY(mpv_render_context_create);
  OVRA_MPV_ENTRY(mpv_render_context_set_update_callback);
  OVRA_MPV_ENTRY(mpv_render_context_update);
  OVRA_MPV_ENTRY(mpv_render_context_get_info);
  OVRA_MPV_ENTRY(mpv_render_context_render);
  OVRA_MPV_ENTRY(mpv_render_context_free);
};

// A function-local static, so the entries are resolved on first use and shared by all views.
const RenderCalls &renderCalls() {
  static const RenderCalls calls;
  return calls;
}

constexpr int kSubtitlePixelSize = 32;
constexpr double kSubtitleLineHeight = 1.4;

}  // namespace

MpvVideoView::MpvVideoView(MpvKernel *kernel, QWidget *parent) : QOpenGLWidget(parent), kernel_(kernel) {
  setObjectName(QStringLiteral("windows-player-video"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (kernel_) {
    // libmpv requires the render context to be freed before the player itself, so the kernel's
    // announcement has to be handled while its handle still exists.
    connect(kernel_, &MpvKernel::destroying, this, &MpvVideoView::freeRenderContext);
    connect(kernel_, &MpvKernel::propertyChanged, this, [this](const QString &name, const QVariant &value) {
      if (name == QLatin1String("sub-text")) {
        const QString text = value.toString();
        // Repaints only on a real change, as the property may be reported again with the same
        // text.
        if (text != subtitleText_) {
          subtitleText_ = text;
          update();
        }
      }
    });
    // Takes over a subtitle already on screen, for which no change would be reported.
    subtitleText_ = kernel_->property("sub-text").toString();
  }
}

MpvVideoView::~MpvVideoView() {
  // The GL context goes away in the base class's destructor, after this object's part is gone.
  if (context()) {
    disconnect(context(), nullptr, this, nullptr);
  }
  freeRenderContext();
}

void MpvVideoView::initializeGL() {
  // Qt calls this again when the widget gets a new GL context, for instance after moving to
  // another window. The old render context has been freed by then, so render_ is null and a new
  // one is made; if one still exists it is kept.
  if (!kernel_ || !kernel_->isValid() || render_) {
    return;
  }
  mpv_opengl_init_params glInit{&glProcAddress, nullptr};
  int advanced = 0;
  mpv_render_param params[]{{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (renderCalls().mpv_render_context_create(&render_, kernel_->handle(), params) < 0) {
    render_ = nullptr;
    return;
  }
  // Set only after creation succeeded. The view passes itself as a raw pointer, so the callback
  // has to be removed before the view dies.
  renderCalls().mpv_render_context_set_update_callback(render_, &MpvVideoView::onRenderUpdate, this);
  // The connection is direct because the release must happen while the GL context still exists.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MpvVideoView::freeRenderContext, Qt::DirectConnection);
  kernel_->attachRenderContext();
}

void MpvVideoView::onRenderUpdate(void *self) {
  // Runs on a libmpv thread: only post.
  QMetaObject::invokeMethod(static_cast<MpvVideoView *>(self), &MpvVideoView::renderUpdate, Qt::QueuedConnection);
}

void MpvVideoView::renderUpdate() {
  // A posted call can arrive after the render context was freed, hence the null check. Updates
  // without a new frame cause no repaint.
  if (render_ && (renderCalls().mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME)) {
    update();
  }
}

void MpvVideoView::paintGL() {
  // Widget sizes are in logical pixels but the framebuffer is in device pixels: a width of 800 at
  // a ratio of 1.5 is rendered as 1200.
  const qreal ratio = devicePixelRatioF();
  const int w = int(width() * ratio);
  const int h = int(height() * ratio);
  if (render_) {
    mpv_render_frame_info next{};
    mpv_render_param query{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next};
    // Asked before rendering, because rendering consumes the frame. A frame that is present and
    // not marked as a redraw counts as new video.
    const bool newFrame = renderCalls().mpv_render_context_get_info(render_, query) >= 0 &&
                          (next.flags & MPV_RENDER_FRAME_INFO_PRESENT) && !(next.flags & MPV_RENDER_FRAME_INFO_REDRAW);
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), w, h, 0};
    // OpenGL's framebuffer has its origin at the bottom left, so the picture has to be flipped to
    // stand upright.
    int flipY = 1;
    mpv_render_param params[]{
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo}, {MPV_RENDER_PARAM_FLIP_Y, &flipY}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    renderCalls().mpv_render_context_render(render_, params);
    ++framesDrawn_;
    if (newFrame) {
      ++videoFramesDrawn_;
    }
    if (kernel_) {
      kernel_->noteFrameDrawn();
    }
    emit frameDrawn();
  } else {
    // Without a render context the view is cleared to black, since the widget promises to paint
    // all of its area.
    QOpenGLFunctions *gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  }
  paintSubtitle();
}

void MpvVideoView::paintSubtitle() {
  const QString text = subtitleText_.trimmed();
  if (text.isEmpty()) {
    return;
  }
  QPainter painter(this);
  QFont font = painter.font();
  font.setPixelSize(kSubtitlePixelSize);
  font.setWeight(QFont::Normal);
  const QFontMetricsF metrics(font);
  const qreal lineHeight = kSubtitlePixelSize * kSubtitleLineHeight;
  const qreal maxWidth = width() * 0.9;
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  qreal widest = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(maxWidth);
    // Centres the font's own height in the taller line. Each line takes 32 * 1.4 = 44.8 px, so a
    // font height of 38 is moved down by 3.4.
    line.setPosition(QPointF(0, y + (lineHeight - metrics.height()) / 2));
    widest = qMax(widest, line.naturalTextWidth());
    y += lineHeight;
  }
  layout.endLayout();
  const qreal padding = 8;
  const qreal left = (width() - maxWidth) / 2;
  // y is now the height of all lines. With two lines in a view 600 high, y is 89.6 and top is
  // 478.4; the box spans 474.4 to 572, which leaves 28 px below it.
  const qreal top = height() - y - 24 - padding;
  // The box follows the widest line, not the wrapping width. In a view 1000 wide, lines wrap at
  // 900, and a widest line of 300 gives a box from 342 to 658.
  const QRectF box((width() - widest) / 2 - padding, top - padding / 2, widest + 2 * padding, y + padding);
  painter.fillRect(box, appTheme().overlay.captionBox);
  painter.setPen(appTheme().overlay.ink);
  layout.draw(&painter, QPointF(left, top));
}

void MpvVideoView::freeRenderContext() {
  // Several events can lead here for the same context; the first one frees it and the others find
  // null.
  if (!render_) {
    return;
  }
  // libmpv frees GL objects here, so this view's context must be current.
  const bool current = context() && context()->isValid();
  if (current) {
    makeCurrent();
  }
  if (kernel_) {
    kernel_->detachRenderContext();
  }
  // The callback is removed before the free, so libmpv does not go on posting to this view.
  renderCalls().mpv_render_context_set_update_callback(render_, nullptr, nullptr);
  renderCalls().mpv_render_context_free(render_);
  render_ = nullptr;
  if (current) {
    doneCurrent();
  }
}

}  // namespace ovra
