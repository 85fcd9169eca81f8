/*
 * Builds the labels, layouts, option structs and boxes that the resource screens are put together
 * from. Colours are handed over as functions of the theme or looked up while painting, whereas a
 * label's text style is taken from the app theme at the moment the label is built. One-line labels
 * keep their uncut text in the dynamic property "fullText": an event filter cuts it afresh on each
 * resize, and setOneLineText replaces it later.
 */
#include "app/resources/ui/resource_view_kit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ovra::resview {

namespace {

// small, muted and error share one text style; only pickFor sets error apart, by its colour.
TextStyle styleFor(TextRole role) {
  const AppTheme &t = appTheme();
  switch (role) {
    case TextRole::title:
      return t.text.titleMedium;
    case TextRole::body:
      return t.text.bodyMedium;
    case TextRole::small:
      return t.text.bodySmall;
    case TextRole::label:
      return t.text.labelMedium;
    case TextRole::muted:
      return t.text.bodySmall;
    case TextRole::error:
      return t.text.bodySmall;
    case TextRole::bold:
      return t.text.bodyMedium.withWeight(QFont::DemiBold);
  }
  return t.text.bodyMedium;
}

// Returns a function instead of a colour, so the colour can be worked out again for another theme.
ThemeColorPick pickFor(TextRole role) {
  switch (role) {
    case TextRole::muted:
    case TextRole::small:
      return [](const AppTheme &t) { return t.colors.onSurfaceVariant; };
    case TextRole::error:
      return [](const AppTheme &t) { return t.colors.error; };
    default:
      return [](const AppTheme &t) { return t.colors.onSurface; };
  }
}

// Elides its text to its width; the full text stays reachable as the tooltip.
class ElidedLabelFilter : public QObject {
 public:
  using QObject::QObject;
  // Runs before the label handles the resize itself; the base class returns false, so the event
  // still reaches the label. The cast holds because oneLine installs this filter on labels only.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Resize) refresh(static_cast<QLabel *>(watched));
    return QObject::eventFilter(watched, event);
  }
  // Cuts from "fullText", never from label->text(), which may already be shortened: a label that
  // grows again could not win back its lost letters otherwise. setText is skipped when the result
  // is the same, which spares a needless layout pass.
  static void refresh(QLabel *label) {
    const QString full = label->property("fullText").toString();
    const QString shown = QFontMetrics(label->font()).elidedText(full, Qt::ElideRight, std::max(0, label->width()));
    if (label->text() != shown) label->setText(shown);
  }
};

class BorderedBox : public QWidget {
 public:
  explicit BorderedBox(QWidget *child) {
    auto *layout = column(this, 0, QMargins(12, 10, 12, 10));
    layout->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const AppTheme &theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.colors.outlineVariant, 1));
    p.setBrush(theme.colors.surfaceContainerLow);
    // The half-pixel inset centres the 1-pixel pen on whole pixels: a box 100 wide is outlined
    // from 0.5 to 99.5, so no side is clipped or blurred.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

}  // namespace

QLabel *text(const QString &content, TextRole role, const QString &objectName, bool wrap) {
  QLabel *label = makeThemedLabel(content, styleFor(role), pickFor(role));
  // Qt would otherwise guess the format, and a file name such as "<b>a</b>" would lose its tags
  // and turn bold.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  if (!objectName.isEmpty()) label->setObjectName(objectName);
  return label;
}

QLabel *oneLine(const QString &content, TextRole role, const QString &objectName) {
  QLabel *label = text(content, role, objectName, false);
  label->setProperty("fullText", content);
  label->setToolTip(content);
  label->setMinimumWidth(24);
  // Ignored lets the layout choose the width without asking the text. With a text-based hint a
  // long name would push its row wider instead of being cut.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The label is the filter's parent, so the two are deleted together.
  label->installEventFilter(new ElidedLabelFilter(label));
  return label;
}

// Only for labels made by oneLine. The cut is done here at once, because a new text of the same
// label size brings no resize event to trigger it.
void setOneLineText(QLabel *label, const QString &content) {
  label->setProperty("fullText", content);
  label->setToolTip(content);
  ElidedLabelFilter::refresh(label);
}

// The layout installs itself on owner, which must not have one yet. Margins are always set, so the
// default of zero replaces the style's own margins.
QVBoxLayout *column(QWidget *owner, int spacing, QMargins margins) {
  auto *layout = new QVBoxLayout(owner);
  layout->setSpacing(spacing);
  layout->setContentsMargins(margins);
  return layout;
}

QHBoxLayout *row(QWidget *owner, int spacing, QMargins margins) {
  auto *layout = new QHBoxLayout(owner);
  layout->setSpacing(spacing);
  layout->setContentsMargins(margins);
  return layout;
}

AppCard::Options cardPadding(QMargins padding) {
  AppCard::Options options;
  options.padding = padding;
  return options;
}

PillButton::Options pill(V3PillStyle::Value style, std::optional<AppIconRef> icon, bool compact, bool expand,
                         std::optional<qreal> height) {
  PillButton::Options options;
  options.style = style;
  options.icon = icon;
  options.compact = compact;
  options.expand = expand;
  options.height = height;
  return options;
}

QWidget *borderedBox(QWidget *child, const QString &objectName) {
  auto *box = new BorderedBox(child);
  if (!objectName.isEmpty()) box->setObjectName(objectName);
  return box;
}

SheetSurface::SheetSurface(qreal heightShare, bool dragHandle, QWidget *parent)
    : QWidget(parent), heightShare_(heightShare), dragHandle_(dragHandle) {}

// Caps the height only: with a share of 0.5 in a window 800 high, a wish of 900 becomes 400 and a
// wish of 300 stays. A sheet that is its own window is not capped, as it would be measured against
// itself.
QSize SheetSurface::sizeHint() const {
  QSize wanted = QWidget::sizeHint();
  if (const QWidget *top = window(); top && top != this) {
    wanted.setHeight(std::min(wanted.height(), int(top->height() * heightShare_)));
  }
  return wanted;
}

void SheetSurface::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.surface);
  const int r = ThemeMetrics::sheetTopRadius;
  QPainterPath path;
  // The shape reaches r below the widget, so its lower rounded corners are clipped away and only
  // the top ones show.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
  p.drawPath(path);
  if (dragHandle_) {
    p.setBrush(theme.colors.outlineVariant);
    // The handle is 36 by 4 and centred: on a sheet 400 wide it runs from 182 to 218.
    p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
  }
}

}  // namespace ovra::resview
