/*
 * Shows short notices as a card centred in the app-wide host, or as a bar at the bottom of a given
 * widget when no host exists. showAppToast builds one request and passes it to the active host,
 * which keeps it in current_, replaces the card, scales it in and starts the timer that ends it. A
 * tap on the card's button goes back through the host, which removes the notice before it runs the
 * action. The bar shares none of that state: it has its own timer and is found again by its object
 * name.
 */
#include "app/shell/notice/app_toast.h"

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/theme.h"
#include "app/shell/ui/tones.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace ovra {

namespace toast_detail {

// The QPointer turns null by itself when the host is destroyed, so the host's destructor has
// nothing to unregister and callers see null instead of a dangling pointer.
QPointer<ToastHost> &activeHost() {
  static QPointer<ToastHost> host;
  return host;
}

struct ToneLook {
  QColor circle;
  QColor iconColour;
  const char *icon;
  int iconSize;
};

// Success and info share the brand colours and differ only in the icon and its size; error takes
// the theme's error container pair.
ToneLook lookOf(AppNoticeKind tone, const AppTheme &theme) {
  switch (tone) {
    case AppNoticeKind::success:
      return {V3ChipTone::colors(theme, V3ChipTone::brand).background, theme.kit.brand, "circle-check", 25};
    case AppNoticeKind::error:
      return {theme.colors.errorContainer, theme.colors.onErrorContainer, "circle-alert", 24};
    case AppNoticeKind::info:
      // Leaves the switch for the return below, which also serves as the fallback for a value
      // outside the enumerators.
      break;
  }
  return {V3ChipTone::colors(theme, V3ChipTone::brand).background, theme.kit.brand, "sparkles", 24};
}

// The fallback bar: one at a time per messenger, removed at once when the next one comes.
void showSnackBar(QWidget *messenger, const QString &message, const std::optional<QString> &actionLabel,
                  const std::function<void()> &action) {
  // With neither a host nor a messenger the notice is dropped silently.
  if (!messenger) return;
  // Deleted at once rather than later, so the lookup by name cannot find two bars. The search
  // stops at direct children, which leaves a bar inside a nested widget alone.
  delete messenger->findChild<QWidget *>(QStringLiteral("app-snack-bar"), Qt::FindDirectChildrenOnly);
  auto *bar = new QFrame(messenger);
  bar->setObjectName(QStringLiteral("app-snack-bar"));
  const ColorRoles &colors = themeOf(messenger).colors;
  bar->setStyleSheet(QStringLiteral("#app-snack-bar { background: %1; border-radius: %2px; } QLabel { color: %3; }")
                         .arg(cssColor(colors.inverseSurface))
                         .arg(ThemeMetrics::snackBarRadius)
                         .arg(cssColor(colors.onInverseSurface)));
  auto *row = new QHBoxLayout(bar);
  auto *text = new QLabel(message, bar);
  // Plain text keeps a message that contains markup from being rendered as rich text.
  text->setTextFormat(Qt::PlainText);
  row->addWidget(text, 1);
  if (actionLabel && action) {
    auto *button = new QPushButton(*actionLabel, bar);
    button->setObjectName(QStringLiteral("app-snack-bar-action"));
    QObject::connect(button, &QPushButton::clicked, bar, [bar, action] {
      bar->deleteLater();
      action();
    });
    row->addWidget(button);
  }
  bar->adjustSize();
  // Keeps 16 pixels free at the left, right and bottom: in a 400 by 600 messenger a bar 48 high
  // gets x 16, y 536 and width 368. The clamps keep position and width from going negative in a
  // tiny messenger.
  bar->setGeometry(16, std::max(0, messenger->height() - bar->height() - 16), std::max(0, messenger->width() - 32),
                   bar->height());
  bar->show();
  // The timer has to outlive this function, so it is released from its owner here and handed to
  // the destroyed handler below.
  auto *timer = TimerSource::system()
                    .singleShot(std::chrono::seconds(4),
                                [bar = QPointer<QFrame>(bar)] {
                                  if (bar) bar->deleteLater();
                                })
                    .release();
  // Runs however the bar ends: by timeout, by a tap, by a newer bar or together with the
  // messenger. It is the one place that frees the timer.
  QObject::connect(bar, &QObject::destroyed, [timer] {
    timer->cancel();
    delete timer;
  });
}

}  // namespace toast_detail

ToastCard::ToastCard(const ToastRequest &request, std::function<void()> onAction, QWidget *parent) : QFrame(parent) {
  const AppTheme &theme = themeOf(this);
  const auto look = toast_detail::lookOf(request.tone, theme);
  setObjectName(QStringLiteral("app-notice"));
  setMaximumWidth(320);
  setStyleSheet(QStringLiteral("#app-notice { background: %1; border: %3px solid %2; border-radius: %4px; }")
                    .arg(cssColor(theme.kit.cardSurface), cssColor(theme.kit.cardBorder))
                    .arg(ThemeMetrics::hairline)
                    .arg(ThemeMetrics::noticeRadius));
  auto *shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(theme.shell.noticeShadow);
  shadow->setOffset(0, 12);
  shadow->setBlurRadius(28);
  setGraphicsEffect(shadow);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(22, 22, 22, 20);
  column->setSpacing(14);
  auto *icon = new QLabel(this);
  const QImage picture =
      renderAppIcon(AppIconRef::line(look.icon), look.iconSize, look.iconColour, devicePixelRatioF());
  icon->setPixmap(QPixmap::fromImage(picture));
  icon->setObjectName(QStringLiteral("app-notice-icon"));
  icon->setProperty("icon", QString::fromLatin1(look.icon));
  icon->setFixedSize(56, 56);
  icon->setAlignment(Qt::AlignCenter);
  // Half of the fixed 56 pixel width gives a radius of 28, which turns the square label into a
  // circle.
  icon->setStyleSheet(
      QStringLiteral("background: %1; border-radius: %2px;").arg(cssColor(look.circle)).arg(icon->width() / 2));
  column->addWidget(icon, 0, Qt::AlignHCenter);

  auto *title = new QLabel(request.message.trimmed(), this);
  title->setObjectName(QStringLiteral("app-notice-title"));
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  QFont font = title->font();
  font.setFamily(QString::fromLatin1(kAppFontFamily));
  font.setPixelSize(17);
  font.setWeight(QFont::ExtraBold);
  title->setFont(font);
  QPalette titleColours = title->palette();
  titleColours.setColor(QPalette::WindowText, theme.colors.onSurface);
  title->setPalette(titleColours);
  // Two lines at most; the rest is cut with an ellipsis.
  const QFontMetrics metrics(font);
  title->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
  column->addWidget(title);

  // A label without an action, or an action without a label, gives a card with no button.
  if (request.actionLabel && onAction) {
    auto *button = new QPushButton(*request.actionLabel, this);
    button->setObjectName(QStringLiteral("app-notice-action"));
    button->setFixedHeight(36);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: %3px; padding: 0 %4px; "
                       "font-weight: 700; font-size: %5px; }")
            .arg(cssColor(theme.kit.brand), cssColor(theme.kit.onBrand))
            .arg(ThemeMetrics::actionButtonRadius)
            .arg(ThemeMetrics::actionButtonPaddingH)
            .arg(theme.text.bodyMedium.withSize(13).size));
    connect(button, &QPushButton::clicked, this, [onAction] { onAction(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
}

// The newest host takes over as the active one, replacing any host registered before it.
ToastHost::ToastHost(TimerSource &timers, QWidget *parent) : QWidget(parent), timers_(timers) {
  setObjectName(QStringLiteral("toast_host"));
  toast_detail::activeHost() = this;
}

ToastHost::~ToastHost() = default;

ToastHost *ToastHost::active() { return toast_detail::activeHost().data(); }

// The old content is deleted later, from the event loop, so a page may be replaced from within one
// of its own handlers. Null just removes the content.
void ToastHost::setContent(QWidget *content) {
  if (content_) content_->deleteLater();
  content_ = content;
  if (!content) return;
  // Reparenting hides a widget and puts it on top of its siblings, hence the explicit show() and
  // the raise() of a visible card afterwards.
  content->setParent(this);
  content->setGeometry(rect());
  content->show();
  if (card_) card_->raise();
}

void ToastHost::show(ToastRequest request) {
  // A repeat also keeps the first request's action and duration, because looksLike compares only
  // message, tone and action label.
  if (current_ && current_->looksLike(request)) return;  // the running timer is not restarted either
  hideTimer_.reset();
  request.sequence = ++sequence_;
  const auto duration = request.duration;
  current_ = std::move(request);

  dropCard();
  std::function<void()> onAction;
  // onAction stays empty for a request without an action, and the card then leaves out its button.
  if (current_->action)
    onAction = [self = QPointer<ToastHost>(this)] {
      if (self) self->tapAction();
    };
  card_ = new ToastCard(*current_, onAction, this);
  placeCard();
  card_->show();
  card_->raise();
  // Each new notice grows in from 92 % over 220 ms (ease-out cubic). The card keeps one graphics
  // effect for its shadow, so the entry is a scale only, without a fade.
  const QRect target = card_->geometry();
  // A card of 320 by 200 starts at 294 by 184 around the same centre.
  const QSize start = target.size() * 0.92;
  // The card is the animation's parent, so a card removed during the 220 ms takes the animation
  // with it.
  auto *entry = new QPropertyAnimation(card_, "geometry", card_);
  entry->setDuration(220);
  entry->setEasingCurve(QEasingCurve::OutCubic);
  entry->setStartValue(
      QRect(QPoint(target.center().x() - start.width() / 2, target.center().y() - start.height() / 2), start));
  entry->setEndValue(target);
  entry->start(QAbstractAnimation::DeleteWhenStopped);

  hideTimer_ = timers_.singleShot(duration, [self = QPointer<ToastHost>(this)] {
    if (self) self->hide();
  });
}

// Hides the name QWidget::hide: a call on a ToastHost ends the notice and leaves the host and its
// content visible.
void ToastHost::hide() {
  hideTimer_.reset();
  current_.reset();
  dropCard();
}

void ToastHost::dropCard() {
  if (!card_) return;
  // The shadow reaches past the card's own rectangle; Qt repaints only that rectangle when the card
  // goes, and the shadow would stay on the page below until something else repainted it.
  const QRect shadowed = card_->geometry().adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach);
  // Deleting the card clears card_ through the QPointer. The rectangle above has to be read before
  // this.
  delete card_.data();
  update(shadowed);
}

void ToastHost::tapAction() {
  // The action is copied first because hide() clears current_. It runs after hide(), so a notice
  // that the action itself shows is not removed again.
  auto action = current_ ? current_->action : std::function<void()>{};
  hide();
  if (action) action();
}

void ToastHost::placeCard() {
  if (!card_) return;
  // At most 320 wide with 32 free at each side; the wrapped title decides the height.
  int width = std::min(320, std::max(0, this->width() - 64));
  if (width <= 0) width = 320;
  QLayout *layout = card_->layout();
  const int height =
      layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : card_->sizeHint().height();
  card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ToastHost::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
  placeCard();
}

void showAppToast(const QString &message, QWidget *messenger, std::chrono::milliseconds duration,
                  std::optional<QString> actionLabel, AppNoticeKind tone, std::function<void()> action) {
  try {
    // The sequence 0 is a placeholder; the host assigns the real number when it accepts the
    // request.
    ToastRequest request{message, tone, 0, std::move(actionLabel), std::move(action), duration};
    if (ToastHost *host = ToastHost::active()) {
      host->show(std::move(request));
      return;
    }
    // The bar takes neither tone nor duration, so both are ignored on this path.
    toast_detail::showSnackBar(messenger, request.message, request.actionLabel, request.action);
  } catch (...) {
    // A notice is never worth a failure of the page that asked for it.
  }
}

}  // namespace ovra
