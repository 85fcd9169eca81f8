/*
 * Builds the views that stand in for content: loading, empty, failed and end of list. Constructors
 * assemble everything from the arguments, taking fonts from the parent's theme, while the labels
 * pick their colours again when they move or are shown. Optional texts and buttons are created
 * just when there is something to put in them. Retry and action buttons run the caller's
 * callbacks, and sign-in buttons go through openLoginPage. ListPlaceholder wraps such a view in a
 * scroll area and turns a pull or an upward wheel step at the top into a refresh request.
 */
#include "app/shell/ui/placeholders.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

namespace placeholders_detail {

const char *variantName(ButtonVariant v) {
  switch (v) {
    case ButtonVariant::filled:
      return "filled";
    case ButtonVariant::tonal:
      return "tonal";
    case ButtonVariant::outlined:
      return "outlined";
    case ButtonVariant::text:
      return "text";
  }
  // Reached just for a value outside the enumeration, which then counts as filled.
  return "filled";
}

// A 56 x 56 circle holding the icon of an empty state.
class IconCircle : public QWidget {
 public:
  IconCircle(const AppIconRef &icon, QWidget *parent) : QWidget(parent), icon_(icon) { setFixedSize(56, 56); }

  // A brand icon is drawn without the circle and so fills more of the 56 px: 4 px remain on each
  // side, against 14 px around a line icon.
  qreal iconSize() const { return icon_.brand ? 48 : 28; }

 protected:
  void paintEvent(QPaintEvent *) override {
    const AppTheme &theme = themeOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon_.brand) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme.colors.primaryContainer);
      p.drawEllipse(QRectF(rect()));
    }
    const qreal s = iconSize();
    paintAppIcon(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), icon_, theme.colors.onPrimaryContainer);
  }

 private:
  AppIconRef icon_;
};

QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }
QColor onErrorContainer(const AppTheme &t) { return t.colors.onErrorContainer; }

QLabel *wrappedLabel(const QString &text, const TextStyle &style, ThemeColorPick pick, Qt::Alignment align,
                     const char *name, QWidget *parent) {
  QLabel *label = makeThemedLabel(text, style, std::move(pick), parent);
  label->setWordWrap(true);
  label->setAlignment(align);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace placeholders_detail

QPushButton *makeThemedButton(const QString &label, ButtonVariant variant, QWidget *parent) {
  auto *button = new QPushButton(label, parent);
  // The variant travels as a string property, so whatever reads it depends on the exact spelling
  // in variantName.
  button->setProperty("variant", QString::fromLatin1(placeholders_detail::variantName(variant)));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The animation runs from 0 to 1 in 1333 ms and repeats without end. It starts here and, as a
// child of the spinner, is destroyed with it.
CircularSpinner::CircularSpinner(qreal diameter, qreal stroke, QWidget *parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), anim_(new QVariantAnimation(this)) {
  const int s = int(std::ceil(diameter));
  setFixedSize(s, s);
  setObjectName(QStringLiteral("loading_spinner"));
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  anim_->setDuration(1333);
  anim_->setLoopCount(-1);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  anim_->start();
}

void CircularSpinner::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal t = anim_->currentValue().toReal();
  // Half the stroke lies outside the arc's path, so the rectangle is inset by that much to keep
  // the line within the diameter.
  const qreal inset = stroke_ / 2;
  const QRectF r(inset, inset, diameter_ - stroke_, diameter_ - stroke_);
  p.setPen(QPen(themeOf(this).colors.primary, stroke_, Qt::SolidLine, Qt::RoundCap));
  // The arc turns and breathes between a short and a long sweep.
  const qreal sweep = 90 + 180 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. At t = 0 the
  // arc starts at the top with a 90 degree sweep; at t = 0.5 the sweep is 270. The start moves 720
  // degrees per cycle, two full clockwise turns, so the jump from 1 back to 0 is invisible.
  const int start = int((90 - t * 720) * 16);
  p.drawArc(r, start, -int(sweep * 16));
}

LoadingView::LoadingView(const QString &message, bool compact, QWidget *parent) : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  auto *column = new QVBoxLayout(this);
  const int around = compact ? 16 : 32;
  column->setContentsMargins(around, around, around, around);
  column->setSpacing(compact ? 8 : 16);
  // This stretch and the one at the end share the spare height, which centres the spinner and its
  // message vertically.
  column->addStretch();
  spinner_ = compact ? new CircularSpinner(20, 2, this) : new CircularSpinner(28, 2.5, this);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  message_ = placeholders_detail::wrappedLabel(message, theme.text.bodyMedium, placeholders_detail::onSurfaceVariant,
                                               Qt::AlignHCenter, "loading_message", this);
  column->addWidget(message_);
  column->addStretch();
}

EmptyState::EmptyState(Options options, QWidget *parent) : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch();
  circle_ = new placeholders_detail::IconCircle(options.icon, this);
  circle_->setObjectName(QStringLiteral("empty_state_icon"));
  column->addWidget(circle_, 0, Qt::AlignHCenter);
  // Skipping an empty text, rather than adding an empty label, avoids a blank row and its spacing.
  if (!options.title.isEmpty()) {
    title_ = placeholders_detail::wrappedLabel(options.title, theme.text.titleMedium, placeholders_detail::onSurface,
                                               Qt::AlignHCenter, "empty_state_title", this);
    column->addWidget(title_);
  }
  if (!options.message.isEmpty()) {
    message_ =
        placeholders_detail::wrappedLabel(options.message, theme.text.bodyMedium, placeholders_detail::onSurfaceVariant,
                                          Qt::AlignHCenter, "empty_state_message", this);
    column->addWidget(message_);
  }
  // A button needs both a label and a callback; with either missing none is created. That is also
  // why the click handler can call the callback without a check.
  if (!options.actionLabel.isEmpty() && options.action) {
    action_ =
        makeThemedButton(options.actionLabel, options.primary ? ButtonVariant::filled : ButtonVariant::tonal, this);
    action_->setObjectName(QStringLiteral("empty_state_action"));
    connect(action_, &QPushButton::clicked, this, [cb = options.action] { cb(); });
    // Adds to the column's spacing of 12, which puts the button 16 px below the text.
    column->addSpacing(4);
    column->addWidget(action_, 0, Qt::AlignHCenter);
  }
  column->addStretch();
}

// Compact means left-aligned without margins or stretches, for use among other content; otherwise
// the block is centred in the space it gets.
RetryErrorView::RetryErrorView(ViewError error, std::function<void()> onRetry, const QString &retryLabel, bool compact,
                               QWidget *parent)
    : QWidget(parent), compact_(compact) {
  const AppTheme &theme = themeOf(parent);
  const Qt::Alignment align = compact ? Qt::AlignLeft : Qt::AlignHCenter;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(compact ? QMargins() : QMargins(32, 32, 32, 32));
  column->setSpacing(compact ? 8 : 12);
  if (!compact) column->addStretch();

  auto *row = new QHBoxLayout;
  row->setSpacing(compact ? 8 : 12);
  // The icon receives a fixed colour from the parent's theme at construction, unlike the labels,
  // which hold a picker.
  auto *icon = new AppIcon(AppIconRef::line("circle-alert"), iconSize(), theme.colors.error, this);
  icon->setObjectName(QStringLiteral("retry_error_icon"));
  message_ = placeholders_detail::wrappedLabel(error.message, compact ? theme.text.bodyMedium : theme.text.titleMedium,
                                               placeholders_detail::onSurface, align | Qt::AlignVCenter,
                                               "retry_error_message", this);
  // In the full form, equal stretches on both sides keep icon and message together in the middle.
  // In the compact form the message takes the remaining width instead.
  if (!compact) row->addStretch();
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(message_, compact ? 1 : 0);
  if (!compact) row->addStretch();
  column->addLayout(row);

  if (error.advice && !error.advice->isEmpty()) {
    advice_ = placeholders_detail::wrappedLabel(
        *error.advice, theme.text.bodySmall, placeholders_detail::onSurfaceVariant, align, "retry_error_advice", this);
    column->addWidget(advice_);
  }
  retry_ = makeThemedButton(retryLabel, ButtonVariant::tonal, this);
  retry_->setObjectName(QStringLiteral("retry_error_retry"));
  // The retry button is present even without a callback; a tap then does nothing.
  connect(retry_, &QPushButton::clicked, this, [cb = std::move(onRetry)] {
    if (cb) cb();
  });
  column->addWidget(retry_, 0, align);
  if (error.signIn) {
    signIn_ = makeThemedButton(QStringLiteral("登录 / 注册"), ButtonVariant::text, this);
    signIn_->setObjectName(QStringLiteral("retry_error_sign_in"));
    // The view passes itself as the context from which the sign-in page is opened.
    connect(signIn_, &QPushButton::clicked, this, [this] { openLoginPage(this); });
    column->addWidget(signIn_, 0, align);
  }
  if (!compact) column->addStretch();
}

// Places the icon, a text column and the buttons side by side at the top edge; the column has the
// sole stretch factor, so long messages wrap between the fixed parts.
InlineErrorCard::InlineErrorCard(ViewError error, std::function<void()> onRetry, const QString &retryLabel,
                                 std::optional<QString> detail, QWidget *parent)
    : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  const QColor fg = theme.colors.onErrorContainer;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 10, 14);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignTop);
  auto *icon = new AppIcon(AppIconRef::line("circle-alert"), 18, fg, this);
  row->addWidget(icon, 0, Qt::AlignTop);

  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  message_ =
      placeholders_detail::wrappedLabel(error.message, theme.text.bodyMedium, placeholders_detail::onErrorContainer,
                                        Qt::AlignLeft, "inline_error_message", this);
  column->addWidget(message_);
  // A given detail replaces the error's advice, even when it is empty: an empty detail with some
  // advice present shows no second line.
  const std::optional<QString> line = detail ? detail : error.advice;
  if (line && !line->isEmpty()) {
    detail_ = placeholders_detail::wrappedLabel(*line, theme.text.bodySmall, placeholders_detail::onErrorContainer,
                                                Qt::AlignLeft, "inline_error_detail", this);
    column->addWidget(detail_);
  }
  row->addLayout(column, 1);

  retry_ = makeThemedButton(retryLabel, ButtonVariant::text, this);
  retry_->setObjectName(QStringLiteral("inline_error_retry"));
  connect(retry_, &QPushButton::clicked, this, [cb = std::move(onRetry)] {
    if (cb) cb();
  });
  row->addWidget(retry_, 0, Qt::AlignTop);
  if (error.signIn) {
    signIn_ = makeThemedButton(QStringLiteral("登录"), ButtonVariant::text, this);
    signIn_->setObjectName(QStringLiteral("inline_error_sign_in"));
    connect(signIn_, &QPushButton::clicked, this, [this] { openLoginPage(this); });
    row->addWidget(signIn_, 0, Qt::AlignTop);
  }
  // The card fills the width but grows no taller than its size hint, so spare height in a layout
  // goes elsewhere.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// The children draw over this background; the rounded box has to be painted here because a plain
// widget has none of its own.
void InlineErrorCard::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  BoxDecoration d;
  d.color = theme.colors.errorContainer;
  d.borderWidth = 0;
  d.radius = ThemeMetrics::cardRadius;
  paintBoxDecoration(p, QRectF(rect()), d);
}

// Takes over the child, which must not be null. The scroll area owns it once setWidget has run.
ListPlaceholder::ListPlaceholder(QWidget *child, std::function<void()> onRefresh, QWidget *parent)
    : QScrollArea(parent), child_(child), onRefresh_(std::move(onRefresh)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidget(child_);
  viewport()->setAutoFillBackground(false);
  // setWidget switches the child's background filling on, so it is turned off afterwards to let
  // the page show through.
  child_->setAutoFillBackground(false);
  viewport()->installEventFilter(this);
  child_->installEventFilter(this);
  // Mouse and wheel events go first to the innermost widget under the pointer, so each descendant
  // is watched too. The list is taken once: widgets added to the child later are not covered by
  // it.
  for (auto *w : child_->findChildren<QWidget *>()) w->installEventFilter(this);
}

void ListPlaceholder::resizeEvent(QResizeEvent *event) {
  QScrollArea::resizeEvent(event);
  // A short child is stretched to the full viewport, which gives its own stretches room to centre
  // it; a taller one still scrolls.
  child_->setMinimumHeight(viewport()->height());
}

// Listeners to the signal run before the callback, and both are told about the same request.
void ListPlaceholder::requestRefresh() {
  emit refreshRequested();
  if (onRefresh_) onRefresh_();
}

bool ListPlaceholder::eventFilter(QObject *watched, QEvent *event) {
  // Also true when everything fits, since the scroll range is then empty.
  const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto *me = static_cast<QMouseEvent *>(event);
      if (me->button() == Qt::LeftButton) {
        // Global coordinates, because press and move may be seen through different watched
        // widgets, each with its own origin.
        pressAt_ = me->globalPosition();
        pulled_ = false;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto *me = static_cast<QMouseEvent *>(event);
      // The pull counts downward travel since the press. pulled_ limits it to one refresh per
      // press, however far the pointer goes on and however many watched widgets see the same move.
      if (pressAt_ && !pulled_ && atTop && me->globalPosition().y() - pressAt_->y() >= kPullDistance) {
        pulled_ = true;
        requestRefresh();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      pressAt_.reset();
      break;
    case QEvent::Wheel: {
      auto *we = static_cast<QWheelEvent *>(event);
      // A positive vertical delta means scrolling up. At the top there is nothing left to scroll,
      // so the event becomes a refresh and is consumed.
      if (atTop && we->angleDelta().y() > 0) {
        requestRefresh();
        return true;
      }
      break;
    }
    default:
      break;
  }
  // The base class also filters its content widget, to follow size changes, so other events must
  // be passed on.
  return QScrollArea::eventFilter(watched, event);
}

const QString ListEndMarker::kText = QStringLiteral("——  已经到底了  ——");

// The text is fixed and the label themed, so the marker can be built before it is placed in a list
// and still take that list's colour.
ListEndMarker::ListEndMarker(QWidget *parent) : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 8);
  label_ = makeThemedLabel(
      kText, theme.text.labelSmall.withSize(11.5), [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  label_->setAlignment(Qt::AlignHCenter);
  label_->setObjectName(QStringLiteral("list_end_marker"));
  layout->addWidget(label_);
}

}  // namespace ovra
