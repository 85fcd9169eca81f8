/*
 * Paints a membership pass and fills it from two followed sources, the entitlements and the
 * current user. The private constructor builds the widgets, the public one then subscribes, and
 * each callback passes its new half together with the stored other half to show(). show() is the
 * one place that writes the texts, so the card's content always comes from one pair of
 * entitlements and user. Retry only invalidates the entitlements; the card changes when a followed
 * state arrives.
 */
#include "app/account/ui/views/membership_status_card.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/account/ui/views/account_texts.h"
#include "app/account/ui/views/clamped_label.h"
#include "app/account/ui/views/provider_follow.h"
#include "app/account/ui/views/user_avatar.h"
#include "app/data/core_providers.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

namespace pass_card_detail {

// Reads the theme at the moment of the call, so a label given this colour receives a fixed value,
// unlike the labels that take a function of the theme.
QColor ink(qreal opacity = 1.0) { return withOpacity(appTheme().pass.ink, opacity); }

// A large value above a small label.
QWidget *figureTile(QLabel **value, const QString &label, const char *id, QWidget *parent) {
  const TextTheme &text = appTheme().text;
  auto *tile = new QFrame(parent);
  // The style sheet selects by this name. QLabel is itself a QFrame, so a plain QFrame rule would
  // also give the labels inside the tile a background and rounded corners.
  tile->setObjectName(QStringLiteral("pass_figure_tile"));
  tile->setStyleSheet(QStringLiteral("QFrame#pass_figure_tile{background:%1;border-radius:%2px;}")
                          .arg(cssColor(appTheme().pass.tile))
                          .arg(ThemeMetrics::tileRadius));
  auto *column = new QVBoxLayout(tile);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(2);
  *value = makePlainLabel(QString(), text.titleMedium.withSize(17).withWeight(700), ink(), tile);
  (*value)->setObjectName(QString::fromLatin1(id));
  // Starts empty; the caller keeps the pointer written to value and show() fills in the text.
  column->addWidget(*value);
  column->addWidget(makePlainLabel(label, text.labelSmall, ink(0.78), tile));
  return tile;
}

// The small glowing dot of the header line.
class GlowDot : public QWidget {
 public:
  // The fixed size matters because paintEvent() draws with absolute coordinates around the centre
  // (7, 7).
  explicit GlowDot(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(QPointF(7, 7), 7);
    const QColor dot = appTheme().pass.glow;
    // The halo starts at about 78% opacity in the centre and fades to nothing at radius 7, the
    // widget's edge.
    glow.setColorAt(0, withOpacity(dot, 200 / 255.0));
    glow.setColorAt(1, withOpacity(dot, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(0, 0, 14, 14));
    // The solid core goes on top of the halo: 6 pixels wide from 4, so it is centred on 7 as well.
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(4, 4, 6, 6));
  }
};

}  // namespace pass_card_detail

// Delegates first, so all labels exist before a followed state can reach show().
MembershipStatusCard::MembershipStatusCard(ServiceContainer &container, QWidget *parent)
    : MembershipStatusCard(&container, parent) {
  QPointer<MembershipStatusCard> self(this);
  // Both callbacks keep this pointer, so the clock must live as long as they can be called.
  const Clock *clock = &Clock::system();
  try {
    clock = container.read(appClockProvider);
  } catch (...) {
    // The system clock stands in.
  }
  // New entitlements are combined with the last known user, and the time is read anew on each
  // change.
  followEntitlements(this, container, [self, clock](const AsyncValue<Entitlements> &state) {
    if (self) self->show(state, self->user_, clock->nowUtc());
  });
  followProvider(this, container, currentUserProvider, [self, clock](const AsyncValue<std::optional<User>> &state) {
    if (!self) return;
    std::optional<User> user;
    // A state without a value, such as one still loading, is shown as no user.
    if (state.hasValue()) user = state.value();
    self->show(self->entitlements_, user, clock->nowUtc());
  });
}

MembershipStatusCard *MembershipStatusCard::detached(QWidget *parent) {
  auto *card = new MembershipStatusCard(nullptr, parent);
  // Without a container nothing is followed, so this first state, loading and no user, stays until
  // show() is called again.
  card->show(AsyncValue<Entitlements>::loading(), std::nullopt, QDateTime::currentDateTimeUtc());
  return card;
}

// The container may be null, as for a detached card. Otherwise it is kept as a plain pointer for
// the retry button and must outlive the card.
MembershipStatusCard::MembershipStatusCard(ServiceContainer *container, QWidget *parent)
    : QWidget(parent), container_(container) {
  namespace d = pass_card_detail;
  setObjectName(QStringLiteral("MembershipStatusCard"));
  const TextTheme &text = appTheme().text;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 18);
  column->setSpacing(14);

  auto *header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(new d::GlowDot(this));
  header->addWidget(
      makePlainLabel(QStringLiteral("ORVANE · MEMBER PASS"), text.labelSmall.withWeight(700), d::ink(0.86), this));
  header->addStretch(1);
  column->addLayout(header);

  auto *identity = new QHBoxLayout;
  identity->setSpacing(12);
  avatar_ = new UserAvatar(std::nullopt, std::nullopt, UserAvatar::Options{42, 1, d::ink(0.18), false}, this);
  identity->addWidget(avatar_, 0, Qt::AlignVCenter);
  auto *who = new QVBoxLayout;
  who->setSpacing(2);
  name_ = new ClampedLabel(
      QString(), 2, text.titleMedium.withSize(17).withWeight(700), [](const AppTheme &t) { return t.pass.ink; }, this);
  name_->setObjectName(QStringLiteral("pass_card_name"));
  detail_ = new ClampedLabel(
      QString(), 2, text.bodySmall, [](const AppTheme &t) { return withOpacity(t.pass.ink, 0.82); }, this);
  detail_->setObjectName(QStringLiteral("pass_card_detail"));
  who->addWidget(name_);
  who->addWidget(detail_);
  identity->addLayout(who, 1);
  auto *trailing = new QVBoxLayout;
  trailing->setSpacing(0);
  bigValue_ = makePlainLabel(QString(), text.titleMedium.withSize(30).withWeight(800), d::ink(), this);
  bigValue_->setObjectName(QStringLiteral("pass_card_value"));
  bigValue_->setAlignment(Qt::AlignRight);
  bigLabel_ = makePlainLabel(QString(), text.labelSmall, d::ink(0.82), this);
  bigLabel_->setObjectName(QStringLiteral("pass_card_value_label"));
  bigLabel_->setAlignment(Qt::AlignRight);
  trailing->addWidget(bigValue_);
  trailing->addWidget(bigLabel_);
  identity->addLayout(trailing);
  column->addLayout(identity);

  auto *figures = new QHBoxLayout;
  figures->setSpacing(8);
  // The index fixes the meaning: show() writes capacity, concurrency and cards to 0, 1 and 2, so a
  // reordering must be made in both places. Equal stretch shares the row among the tiles.
  figures->addWidget(d::figureTile(&figures_[0], QStringLiteral("总容量"), "pass_card_total", this), 1);
  figures->addWidget(d::figureTile(&figures_[1], QStringLiteral("同时下载"), "pass_card_concurrency", this), 1);
  figures->addWidget(d::figureTile(&figures_[2], QStringLiteral("加速卡"), "pass_card_cards", this), 1);
  column->addLayout(figures);

  retryLine_ = new QWidget(this);
  retryLine_->setObjectName(QStringLiteral("pass_card_retry_line"));
  auto *retryRow = new QHBoxLayout(retryLine_);
  retryRow->setContentsMargins(0, 0, 0, 0);
  retryRow->addWidget(
      makePlainLabel(QStringLiteral("权益同步失败，稍后再试。"), text.bodySmall, d::ink(0.9), retryLine_), 1);
  auto *retry = new QPushButton(QStringLiteral("重试"), retryLine_);
  retry->setObjectName(QStringLiteral("pass_card_retry"));
  retry->setCursor(Qt::PointingHandCursor);
  retry->setFlat(true);
  retry->setStyleSheet(
      QStringLiteral("QPushButton{color:%1;font-weight:600;border:none;background:transparent;padding:%2px %3px;}")
          .arg(cssColor(appTheme().pass.ink))
          .arg(ThemeMetrics::inlineButtonPaddingV)
          .arg(ThemeMetrics::inlineButtonPaddingH));
  QPointer<MembershipStatusCard> self(this);
  connect(retry, &QPushButton::clicked, this, [self] {
    // On a detached card container_ is null and the click does nothing.
    if (self && self->container_) invalidateEntitlements(*self->container_);
  });
  retryRow->addWidget(retry);
  column->addWidget(retryLine_);
}

void MembershipStatusCard::show(const AsyncValue<Entitlements> &state, const std::optional<User> &user,
                                const QDateTime &now) {
  // The callbacks pass the card's own user_ or entitlements_ by reference, so one of these two
  // lines may assign a member to itself. Clearing a member beforehand would lose the half that did
  // not change.
  entitlements_ = state;
  user_ = user;
  std::optional<Entitlements> value;
  if (state.hasValue()) value = state.value();
  look_ = passCardLook(value, now);
  // Points into user_, not into the argument, and is null when nobody is signed in; the calls
  // below then pass none for the avatar and e-mail.
  const User *shown = user_ ? &*user_ : nullptr;
  const QString name = accountDisplayName(shown);
  avatar_->setAvatarValue(shown ? shown->avatarUrl : std::nullopt);
  avatar_->setDisplayName(shown ? std::optional<QString>(shown->nickname) : std::nullopt);
  name_->setFullText(name);
  detail_->setFullText(passCardDetail(look_.statusLabel, shown ? shown->email : std::nullopt));
  bigValue_->setText(look_.bigValue);
  bigLabel_->setText(look_.bigLabel);
  figures_[0]->setText(look_.totalCapacity);
  figures_[1]->setText(look_.concurrency);
  figures_[2]->setText(look_.accelerationCards);
  // The error is tested apart from the value, so a state carrying both keeps its figures and also
  // offers the retry.
  retryLine_->setVisible(state.hasError());
}

void MembershipStatusCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  const PassColors &pass = appTheme().pass;
  gradient.setColorAt(0, pass.gradientStart);
  gradient.setColorAt(1, pass.gradientEnd);
  QPainterPath shape;
  shape.addRoundedRect(box, 24, 24);
  painter.fillPath(shape, gradient);
  // The clip keeps the rings inside the rounded corners; without it they would be drawn over the
  // corner areas the fill leaves free.
  painter.setClipPath(shape);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(pass.ringOuter, 18));
  // The centre lies near the top right corner, so only part of the ring shows. On a card 400 wide
  // it is (370, 10), and the 18 pixel pen covers radii 81 to 99.
  painter.drawEllipse(QPointF(box.right() - 30, box.top() + 10), 90, 90);
  painter.setPen(QPen(pass.ringInner, 12));
  // This centre lies 20 below the card, so only an arc rises into it: on a 400 by 200 card it is
  // (330, 220), and the arc's outer edge reaches up to 94.
  painter.drawEllipse(QPointF(box.right() - 70, box.bottom() + 20), 120, 120);
}

}  // namespace ovra
