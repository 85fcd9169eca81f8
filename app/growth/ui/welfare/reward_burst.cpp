/*
 * Shows a welfare notice as a card whose whole life is one linear animation from 0 to 1. The
 * constructor builds the card from the notice, then ties each animation value to applyFrame, which
 * turns it into an opacity and a scale through the two static curves. When the animation finishes,
 * the callback gets the serial, by which the owner can tell which notice has ended. Destroying the
 * burst earlier drops the callback.
 */
#include "app/growth/ui/welfare/reward_burst.h"

#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/ui/kit.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ovra {

namespace {

struct NoticeLook {
  AppIconRef icon;
  qreal iconSize;
  QColor circle;
  QColor color;
};

NoticeLook lookOf(WelfareNoticeKind kind, const AppTheme &theme) {
  switch (kind) {
    case WelfareNoticeKind::reward:
      return {AppIconRef::line("gem"), 28, theme.reward.gemFill, theme.reward.gem};
    case WelfareNoticeKind::info:
      return {AppIconRef::line("sparkles"), 24, theme.reward.indigoSoft, theme.reward.indigo};
    case WelfareNoticeKind::error:
      return {AppIconRef::line("circle-alert"), 24, theme.colors.errorContainer, theme.colors.onErrorContainer};
  }
  // Reached only by a value outside the enum, which then looks like an info notice.
  return lookOf(WelfareNoticeKind::info, theme);
}

// A straight rise, a plateau and a straight fall. For opacity, t = 0.05 gives 0.05 / 0.10 = 0.5,
// 0.5 gives 1, and 0.925 gives 1 - 0.075 / 0.15 = 0.5. riseEnd must be above 0 and fallStart below
// 1, or it divides by zero.
qreal piecewise(qreal t, qreal riseEnd, qreal fallStart, qreal from, qreal peak, qreal to) {
  if (t <= riseEnd) return from + (peak - from) * (t / riseEnd);
  if (t < fallStart) return peak;
  return peak + (to - peak) * ((t - fallStart) / (1.0 - fallStart));
}

}  // namespace

// Over 2800 ms the card is fully visible from 280 ms to 2380 ms.
qreal RewardBurst::opacityAt(qreal t) { return piecewise(std::clamp(t, 0.0, 1.0), 0.10, 0.85, 0.0, 1.0, 0.0); }

// Grows until 448 ms, later than the fade-in ends, and shrinks only to 0.96 while fading out.
qreal RewardBurst::scaleAt(qreal t) { return piecewise(std::clamp(t, 0.0, 1.0), 0.16, 0.85, 0.9, 1.0, 0.96); }

RewardBurst::RewardBurst(const WelfareNotice &notice, int serial, std::function<void(int)> onDone, QWidget *parent)
    : QWidget(parent), serial_(serial), animation_(new QVariantAnimation(this)), onDone_(std::move(onDone)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  const AppTheme &theme = themeOf(parent);
  const NoticeLook look = lookOf(notice.kind, theme);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *circle = new GradientPanel(nullptr, QMargins(), 28);
  circle->setFlat(look.circle);
  circle->setFixedSize(56, 56);
  // The cast is unchecked and relies on GradientPanel laying out its content with a QVBoxLayout.
  auto *circleLayout = static_cast<QVBoxLayout *>(circle->layout());
  circleLayout->addWidget(new AppIcon(look.icon, look.iconSize, look.color), 0, Qt::AlignCenter);
  column->addWidget(circle, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  QLabel *title =
      makePlainLabel(notice.title, theme.text.titleMedium.withSize(17).withWeight(800), theme.colors.onSurface);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  title->setObjectName(QStringLiteral("welfare-notice-title"));
  column->addWidget(title);
  // A notice without crystals gets neither the pill nor the space above it.
  if (notice.amount > 0) {
    column->addSpacing(10);
    QLabel *amount =
        makePlainLabel(QStringLiteral("+%1 晶石").arg(notice.amount), TextStyle{18, 800}, theme.reward.onBrand);
    auto *pill = new GradientPanel(amount, QMargins(18, 9, 18, 9), 20);
    pill->setFill([](const QRectF &rect, const QWidget *) {
      QLinearGradient g(rect.topLeft(), rect.topRight());
      g.setColorAt(0, appTheme().reward.burstStart);
      g.setColorAt(1, appTheme().reward.burstEnd);
      return g;
    });
    pill->setObjectName(QStringLiteral("welfare-notice-amount"));
    column->addWidget(pill, 0, Qt::AlignHCenter);
  }
  // Trimmed first, so a subtitle of blanks adds no empty line and no trailing comma to the
  // accessible name.
  const QString subtitle = notice.subtitle.trimmed();
  if (!subtitle.isEmpty()) {
    column->addSpacing(10);
    QLabel *message =
        makePlainLabel(subtitle, theme.text.bodySmall.withSize(12).withLineHeight(1.4), theme.colors.onSurfaceVariant);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setObjectName(QStringLiteral("welfare-notice-message"));
    column->addWidget(message);
  }
  auto *card = new GradientPanel(content, QMargins(22, 22, 22, 20), 24);
  card->setFlat(theme.reward.noticeCard, theme.colors.outlineVariant);
  card->setObjectName(QStringLiteral("welfare-notice"));
  card->setAccessibleName(subtitle.isEmpty() ? notice.title : notice.title + QStringLiteral("，") + subtitle);
  card_ = card;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(card);

  animation_->setDuration(kDurationMs);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  opacity_ = new QGraphicsOpacityEffect(card_);
  // The card takes ownership of the effect; opacity_ only points at it for applyFrame.
  card_->setGraphicsEffect(opacity_);
  // Sets the transparent first frame before the animation starts. It needs both the layout and
  // opacity_, so it can't move further up.
  applyFrame(0);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &value) { applyFrame(value.toReal()); });
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    // The member is emptied before the call, so the callback runs at most once, and from a local
    // that outlives any change to the member.
    if (auto done = std::exchange(onDone_, {})) done(serial_);
  });
  animation_->start();
}

RewardBurst::~RewardBurst() {
  // Emptied before the stop, so no callback can reach the owner while the burst is being
  // destroyed.
  onDone_ = {};
  animation_->stop();
}

void RewardBurst::applyFrame(qreal t) {
  const qreal scale = scaleAt(t);
  // The scale is made with margins, not a transform: at width 310 and scale 0.9 each side gives up
  // int(15.5) = 15 pixels. The card shrinks while its text keeps its size.
  const int insetX = int(width() * (1 - scale) / 2);
  const int insetY = int(height() * (1 - scale) / 2);
  layout()->setContentsMargins(insetX, insetY, insetX, insetY);
  opacity_->setOpacity(opacityAt(t));
}

void RewardBurst::holdAt(qreal t) {
  animation_->pause();
  animation_->setCurrentTime(int(t * kDurationMs));
  // Drawn directly because the animation's time is cut to whole milliseconds and may not report a
  // change; t = 0.5 stands at 1400 ms.
  applyFrame(t);
}

}  // namespace ovra
