/*
 * Draws the invite poster: a gradient band, a framed QR code of the link, the invite code, short
 * instructions and the host name, stacked in one column. InvitePoster fixes its width first and
 * derives the QR side from it, and the views then paint themselves with the poster colours of the
 * app theme. The QR code carries the link, while the invite code appears only as text below it.
 */
#include "app/growth/ui/invites/invite_poster.h"

#include "app/core/json.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace ovra {

namespace {

const PosterColors &posterColors() { return appTheme().poster; }

QFont posterFont(qreal px, int weight, qreal spacing = 0) {
  TextStyle style;
  style.size = px;
  style.weight = weight;
  QFont font = style.font();
  // Replaces the size set by the text style with whole pixels. The cast drops any fraction, so
  // 12.5 would become 12.
  font.setPixelSize(int(px));
  if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return font;
}

// The kit's plain label in one of the poster's own fonts (pixel sizes and letter spacing, which the
// theme's text styles do not carry), centred.
QLabel *posterLabel(const QString &text, const QFont &font, const QColor &color, const QString &name = {}) {
  QLabel *label = makePlainLabel(text, TextStyle{}, color);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// The brand band: the product name over its tagline on the diagonal gradient.
class PosterBand : public QWidget {
 public:
  PosterBand() {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 14);
    column->setSpacing(2);
    column->addWidget(posterLabel(QStringLiteral("Orvane"), posterFont(26, 900), posterColors().bandInk));
    const QColor faded = withOpacity(posterColors().bandInk, 0.86);
    column->addWidget(posterLabel(QStringLiteral("稳定高速 · 简单顺手"), posterFont(13, 600, 2.0), faded));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs from the top left to the bottom right corner of the current size, so the band keeps its
    // diagonal at any width.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, posterColors().bandStart);
    gradient.setColorAt(1, posterColors().bandEnd);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 20, 20);
    p.fillPath(path, gradient);
  }
};

// A white box with a light border around the QR code.
class QrFrame : public QWidget {
 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on the outermost pixels. Without it, half
    // of the stroke would fall outside the widget and be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.fillPath(path, posterColors().paper);
    p.setPen(QPen(posterColors().cardBorder, 1));
    p.drawPath(path);
  }
};

// One line of text scaled down as a whole when it does not fit its width.
class FittedText : public QWidget {
 public:
  FittedText(QString text, QFont font, QColor color) : text_(std::move(text)), font_(std::move(font)), color_(color) {
    // Expanding lets the text take the whole column width, which is the width that paintEvent fits
    // it to. The height is fixed from the unscaled font, so shrinking the text never moves the
    // rows below.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(font_).height() + 4);
  }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(color_);
    const qreal needed = QFontMetricsF(font_).horizontalAdvance(text_);
    // Text is only ever shrunk, never enlarged. An advance of 300 in a width of 240 gives 0.8, and
    // one of 200 stays at 1.
    const qreal scale = needed > width() && needed > 0 ? width() / needed : 1.0;
    // The origin moves to the centre before scaling, so the text shrinks evenly towards the
    // middle.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    // The box is in unscaled units around the new origin. Two spare units on each side keep
    // rounding from making it narrower than the text.
    const QRectF box(-needed / 2 - 2, -height() / 2.0, needed + 4, height());
    p.drawText(box, Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QFont font_;
  QColor color_;
};

}  // namespace

const QColor InviteQrCodeView::kModuleColor = appTheme().poster.ink;

// Leaves 44 pixels of the width free within fixed bounds: 220 gives 176, while 150 would give 106
// and is raised to 140, and 300 would give 256 and is held at 200.
int inviteQrSide(int availableWidth) { return std::clamp(availableWidth - 44, 140, 200); }

// Shows the host of the link itself, and falls back to webHost when the link does not parse or
// parses without a host, as a bare word or relative path does.
QString posterHostLabel(const QString &link, const QString &webHost) {
  if (const std::optional<QUrl> uri = tryParseUri(link)) {
    if (!uri->host().isEmpty()) return uri->host();
  }
  return webHost;
}

InviteQrCodeView::InviteQrCodeView(const QString &text, int side, QWidget *parent)
    : QWidget(parent), matrix_(QrMatrix::encode(text)) {
  setObjectName(QStringLiteral("invite_qr_image"));
  setAccessibleName(QStringLiteral("邀请二维码：") + text);
  setFixedSize(side, side);
}

QRectF InviteQrCodeView::moduleArea() const {
  // Keeps a blank margin on every side, which QR readers need to find the edge of the code.
  return QRectF(rect()).adjusted(kQuietZone, kQuietZone, -kQuietZone, -kQuietZone);
}

void InviteQrCodeView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), posterColors().paper);
  // Text that could not be encoded leaves a blank paper square of the same size, so the poster's
  // layout does not change.
  if (!matrix_) return;
  // Without antialiasing neighbouring squares meet exactly, so no seams show between modules.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRectF area = moduleArea();
  // The widget is square, so one module size serves both directions. It may be fractional: an area
  // of 176 with 33 modules gives about 5.33. Positions are multiplied from the index rather than
  // summed, so rounding errors do not build up across a row.
  const qreal module = area.width() / matrix_->size();
  for (int y = 0; y < matrix_->size(); ++y) {
    for (int x = 0; x < matrix_->size(); ++x) {
      if (matrix_->dark(x, y))
        p.fillRect(QRectF(area.left() + x * module, area.top() + y * module, module, module), kModuleColor);
    }
  }
}

InvitePoster::InvitePoster(const QString &code, const QString &link, const QString &webHost, int width, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("invite_poster"));
  setFixedWidth(width);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(8);
  column->addWidget(new PosterBand);
  // Comes on top of the column's own spacing of 8, so the band and the frame stand 14 apart.
  column->addSpacing(6);

  auto *frame = new QrFrame;
  auto *frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(8, 8, 8, 8);
  // The side is worked out from the width left between the poster's paddings, not from the full
  // poster width.
  qr_ = new InviteQrCodeView(link, inviteQrSide(width - 2 * kPadding));
  frameLayout->addWidget(qr_, 0, Qt::AlignCenter);
  column->addWidget(frame, 0, Qt::AlignHCenter);
  column->addSpacing(4);

  column->addWidget(posterLabel(QStringLiteral("邀请码"), posterFont(12, 500), posterColors().grey));
  // A FittedText and not a plain label, because the code's length is not known here and a long one
  // has to shrink to stay on one line.
  auto *codeText = new FittedText(code, posterFont(27, 900, 3.2), posterColors().ink);
  codeText->setObjectName(QStringLiteral("invite_poster_code"));
  column->addWidget(codeText);
  column->addWidget(posterLabel(QStringLiteral("扫码下载 / 打开应用"), posterFont(15, 800), posterColors().ink));
  column->addWidget(posterLabel(QStringLiteral("安装后登录自动绑定"), posterFont(12, 500), posterColors().grey));
  column->addWidget(posterLabel(posterHostLabel(link, webHost), posterFont(11, 500), posterColors().lightGrey,
                                QStringLiteral("invite_poster_host")));
}

void InvitePoster::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 28, 28);
  // The paper is filled before the border is drawn, since the other order would cover the inner
  // half of the line.
  p.fillPath(path, posterColors().paper);
  p.setPen(QPen(posterColors().border, 1));
  p.drawPath(path);
}

}  // namespace ovra
