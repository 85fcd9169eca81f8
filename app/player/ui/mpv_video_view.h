#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <QString>

struct mpv_render_context;

namespace ovra {

class MpvKernel;

// The video of one MpvKernel, drawn through libmpv's OpenGL render API into this widget's framebuffer
// (never by handing libmpv a native window). The render context is made as soon as the widget has its GL
// context and is freed before the player is destroyed. The selected subtitle's text ("sub-text") is drawn
// by the view itself: white 32 px text with line height 1.4, centred near the bottom on black at 2/3.
class MpvVideoView : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit MpvVideoView(MpvKernel *kernel, QWidget *parent = nullptr);
  ~MpvVideoView() override;

  // The subtitle text shown now (empty: none).
  const QString &subtitleText() const { return subtitleText_; }
  int framesDrawn() const { return framesDrawn_; }
  // The drawings that showed a new video frame (a redraw of the frame already shown does not count).
  int videoFramesDrawn() const { return videoFramesDrawn_; }
  bool hasRenderContext() const { return render_ != nullptr; }

 signals:
  void frameDrawn();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  static void onRenderUpdate(void *self);
  void renderUpdate();
  void freeRenderContext();
  void paintSubtitle();

  QPointer<MpvKernel> kernel_;
  mpv_render_context *render_ = nullptr;
  QString subtitleText_;
  int framesDrawn_ = 0;
  int videoFramesDrawn_ = 0;
};

}  // namespace ovra
