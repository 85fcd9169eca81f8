#include "app/growth/ui/ads/display_ad_slot.h"

#include "app/growth/domain/ads/display_ad_records.h"
#include "app/growth/domain/ads/display_ad_slot_state.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/app_card.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

double logicalScreenWidthOf(const QWidget *widget) {
  const QScreen *screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 1248.0;
}

}  // namespace

NativeBannerView::NativeBannerView(QString viewId, QString unitId, QString adType, QString slotId, int width,
                                   QWidget *parent)
    : QWidget(parent),
      viewId_(std::move(viewId)),
      unitId_(std::move(unitId)),
      adType_(std::move(adType)),
      slotId_(std::move(slotId)),
      width_(width) {
  setObjectName(QStringLiteral("native_banner_view"));
  setAttribute(Qt::WA_TranslucentBackground);
}

DisplayAdSlot::DisplayAdSlot(ServiceContainer &container, const QString &unitId, QWidget *parent)
    : QWidget(parent), container_(container), unitId_(unitId) {
  setObjectName(QStringLiteral("display_ad_slot_") + unitId);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<DisplayAdSlot> self(this);
  state_ = new DisplayAdSlotState(
      container, unitId, [self] { return logicalScreenWidthOf(self); }, this);
  connect(state_, &DisplayAdSlotState::changed, this, &DisplayAdSlot::rebuild);
  try {
    const std::shared_ptr<AppRouter> router = container.read(appRouterProvider);
    router_ = router.get();
    // The new top page is shown after the location changes: look once the event loop has settled it.
    connect(router.get(), &AppRouter::locationChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { followRoute(); }); });
  } catch (...) {
    // Outside the routed app the slot has no route and follows its own visibility only.
  }
}

DisplayAdSlot::~DisplayAdSlot() = default;

QMargins DisplayAdSlot::paddingOf(const QString &unitId) {
  if (unitId == QLatin1String("cloud_banner")) return QMargins(0, 0, 0, 14);
  if (unitId == QLatin1String("transfer_banner")) return QMargins(0, 0, 0, 10);
  if (unitId == QLatin1String("mine_banner")) return QMargins(16, 13, 16, 0);
  return {};
}

bool DisplayAdSlot::routeIsCurrent() const {
  const auto *router = qobject_cast<const AppRouter *>(router_.data());
  if (!router || !router->view() || !router->view()->isAncestorOf(this)) return true;  // no route
  const QWidget *page = router->currentPage();
  return page && (page == this || page->isAncestorOf(this));
}

void DisplayAdSlot::followRoute() {
  // Ticker mode: the slot's page is on screen in a shown branch (an inactive tab or a covered page is
  // hidden); then its route must be the top one.
  state_->setRouteVisible(isVisible() && routeIsCurrent());
}

void DisplayAdSlot::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  followRoute();
}

void DisplayAdSlot::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  followRoute();
}

void DisplayAdSlot::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (native_ && native_->bannerWidth() != bannerWidth()) rebuild();
}

int DisplayAdSlot::bannerWidth() const {
  const QMargins padding = paddingOf(unitId_);
  const int available = (parentWidget() ? parentWidget()->width() : width()) - padding.left() - padding.right();
  const double width = std::min(double(available - 16), logicalScreenWidthOf(this) - 48.0);
  return int(std::clamp(std::floor(width), 1.0, 1200.0));
}

void DisplayAdSlot::rebuild() {
  delete card_;
  native_ = nullptr;
  const std::optional<DisplayAdUnit> unit = state_->shownUnit();
  // Nothing loaded takes no space: the native component would load and measure unseen, and on this
  // desktop none answers, so the slot stays empty while it holds the gate.
  if (!state_->showsView() || !unit || !state_->loaded()) {
    layout()->setContentsMargins(0, 0, 0, 0);
    setFixedHeight(0);
    return;
  }
  const QMargins padding = paddingOf(unitId_);
  const int width = bannerWidth();
  const int height = int(std::lround(state_->height()));
  native_ = new NativeBannerView(state_->viewId(), unitId_, QStringLiteral("banner"),
                                 unit->slotId.simplified().remove(QLatin1Char(' ')), width);
  native_->setFixedHeight(height);
  AppCard::Options options;
  options.padding = QMargins(8, 8, 8, 8);
  options.radius = 12;
  card_ = new AppCard(native_, options);
  layout()->setContentsMargins(padding);
  layout()->addWidget(card_);
  setFixedHeight(padding.top() + padding.bottom() + 16 + height);
}

}  // namespace ovra
