/*
 * Shows tier, capacity and concurrent downloads on a card that leads to the membership page. The
 * public constructor builds the widgets through the private one and then follows the entitlements;
 * each state is turned into a RightsCardLook and handed to show. The detached variant uses the
 * same widgets without a container, so it follows nothing and its clicks lead nowhere.
 */
#include "app/account/ui/views/rights_card.h"

#include "app/shell/container/app_providers.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

namespace rights_card_detail {

// The 34 x 34 leading tile: the tier's icon on its tint, or an empty tint while nothing is known.
class TierTile : public QWidget {
 public:
  explicit TierTile(QWidget *parent) : QWidget(parent) { setFixedSize(34, 34); }
  // Keeps the pointer and not a copy, so the string must outlive the tile; rightsCardLook supplies
  // string literals. Null means no icon.
  void setIcon(const char *icon) {
    icon_ = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = themeOf(this);
    // Compares the text, not the pointer, and tests for null first. Any icon other than the crown
    // gets the blue tone.
    const bool crown = icon_ && QLatin1String(icon_) == QLatin1String("crown");
    const ToneColors colors = IconTone::colors(theme, crown ? IconTone::amber : IconTone::blue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(icon_ ? colors.background : theme.colors.surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // An 18 px icon in a 34 px tile leaves (34 - 18) / 2 = 8 px on each side.
    if (icon_) paintAppIcon(painter, QRectF(8, 8, 18, 18), AppIconRef::line(icon_), colors.foreground);
  }

 private:
  const char *icon_ = nullptr;
};

}  // namespace rights_card_detail

// Delegating first matters: the follow calls back before it returns, and show writes to the tile,
// labels and pill that the private constructor creates.
RightsCard::RightsCard(ServiceContainer &container, QWidget *parent) : RightsCard(&container, parent) {
  QPointer<RightsCard> self(this);
  QPointer<ServiceContainer> scope(&container);
  followEntitlements(this, container, [self, scope](const AsyncValue<Entitlements> &state) {
    if (!self || !scope) return;
    std::optional<Entitlements> value;
    // A state without a value, whether loading or failed, falls back to the start-up hint. If that
    // is missing too, value stays empty and the card says that the rights are being synced.
    if (state.hasValue())
      value = state.value();
    else
      value = entitlementsFromHint(*scope);
    self->show(rightsCardLook(value));
  });
}

// show is called here because the private constructor leaves the texts empty, and no follow will
// fill them.
RightsCard *RightsCard::detached(QWidget *parent) {
  auto *card = new RightsCard(nullptr, parent);
  card->show(rightsCardLook(std::nullopt));
  return card;
}

RightsCard::RightsCard(ServiceContainer *container, QWidget *parent) : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("RightsCard"));
  setCursor(Qt::PointingHandCursor);
  const TextTheme &text = appTheme().text;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  tile_ = new rights_card_detail::TierTile(this);
  tile_->setObjectName(QStringLiteral("rights_card_tile"));
  row->addWidget(tile_, 0, Qt::AlignVCenter);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = makeThemedLabel(
      QString(), text.titleMedium.withWeight(600), [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title_->setObjectName(QStringLiteral("rights_card_title"));
  title_->setWordWrap(true);
  line_ = makeThemedLabel(
      QString(), text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  line_->setObjectName(QStringLiteral("rights_card_line"));
  line_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(line_);
  row->addLayout(column, 1);
  QPointer<RightsCard> self(this);
  // The pill takes its own clicks, so it needs a handler of its own; the rest of the card reaches
  // the same method through mouseReleaseEvent.
  manage_ = new PillButton(
      QStringLiteral("管理"),
      [self] {
        if (self) self->openMembership();
      },
      PillButton::Options{V3PillStyle::outline, std::nullopt, true, false, std::nullopt}, this);
  manage_->setObjectName(QStringLiteral("rights_card_manage"));
  row->addWidget(manage_, 0, Qt::AlignVCenter);
}

void RightsCard::show(const RightsCardLook &look) {
  look_ = look;
  // tile_ is declared as a plain QWidget, which keeps TierTile out of the header. The cast holds
  // because the constructor stores nothing else in it.
  static_cast<rights_card_detail::TierTile *>(tile_)->setIcon(look.icon);
  title_->setText(look.title);
  line_->setText(look.line);
  manage_->setVisible(look.manage);
}

void RightsCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintBoxDecoration(painter, QRectF(rect()), appCardDecoration(themeOf(this)));
}

void RightsCard::mouseReleaseEvent(QMouseEvent *event) {
  // Letting go outside the card cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openMembership();
  QWidget::mouseReleaseEvent(event);
}

void RightsCard::openMembership() {
  // container_ is null for a detached card and becomes null when the container is destroyed before
  // the card.
  if (!container_) return;
  try {
    container_->read(appRouterProvider)->pushPage(QStringLiteral("/membership"));
  } catch (...) {
    // Without a router (a preview) the card leads nowhere.
  }
}

}  // namespace ovra
