/*
 * Shows one watched value, the growth profile, as a level card, a loading view or an error with a
 * retry. The constructor builds the frame once; after that each change of the provider runs
 * rebuild(), which empties the column and fills it from the value's current state. Both refresh()
 * and the retry button only invalidate the provider, so new data reach the screen through the
 * watcher and not through their own code. The callbacks and the coroutine hold guarded pointers,
 * because the page can be closed while a read is under way.
 */
#include "app/growth/ui/core/growth_centre_page.h"
#include "app/shell/pages/legal/legal_document_page.h"

#include "app/core/container/provider_watcher.h"
#include "app/growth/domain/core/growth_level_texts.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"
#include "app/shell/ui/refresh_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace ovra {

namespace {

// "Lv" and the number in bold white on the brand gradient.
class LevelBadge : public QWidget {
 public:
  // The level is fixed for the badge's lifetime: a new level comes with a new card, so there is no
  // setter and no repaint to ask for.
  explicit LevelBadge(int level) : level_(level) { setFixedSize(52, 52); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(path, brandGradient(QRectF(rect())));
    TextStyle style;
    style.size = 16;
    style.weight = 800;
    drawElidedText(p, QRectF(rect()), QStringLiteral("Lv%1").arg(level_), style, appTheme().reward.level);
  }

 private:
  int level_;
};

// Handed to makeThemedLabel as functions of the theme, not as colours already picked.
QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

}  // namespace

// The parts start without a parent: the layouts give them to content, which is then handed to the
// card. The card holds the figures it was built with, so a changed level needs a new card. The
// object names let single lines be looked up from outside.
QWidget *buildGrowthLevelCard(const GrowthLevel &level) {
  const AppTheme &theme = appTheme();
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto *row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(new LevelBadge(level.level));
  auto *titles = new QVBoxLayout;
  titles->setSpacing(4);
  QLabel *title = makeThemedLabel(growthLevelTitle(level), theme.text.titleMedium.withWeight(700), onSurface);
  title->setObjectName(QStringLiteral("growth_level_title"));
  titles->addWidget(title);
  QLabel *value =
      makeThemedLabel(QStringLiteral("成长值 %1").arg(level.growthValue), theme.text.bodyMedium, onSurfaceVariant);
  value->setObjectName(QStringLiteral("growth_value_text"));
  titles->addWidget(value);
  // The stretch of 1 gives the titles all the width left beside the badge.
  row->addLayout(titles, 1);
  column->addLayout(row);
  auto *bar = new GradientProgressBar(level.progressRatio, 8);
  bar->setObjectName(QStringLiteral("growth_progress"));
  column->addWidget(bar);
  QLabel *next = makeThemedLabel(growthNextLevelLine(level), theme.text.bodyMedium, onSurface);
  next->setObjectName(QStringLiteral("growth_next_level"));
  column->addWidget(next);
  QLabel *perks = makeThemedLabel(growthPerksLine(level.levelBenefits), theme.text.bodySmall, onSurfaceVariant);
  perks->setWordWrap(true);
  perks->setObjectName(QStringLiteral("growth_perks"));
  column->addWidget(perks);
  auto *card = new AppCard(content);
  card->setObjectName(QStringLiteral("growth_level_card"));
  return card;
}

// column_ and watcher_ must both be set before the first rebuild(), which clears the one and
// watches through the other. Without that first call nothing would be watched and the column would
// stay empty.
GrowthCentrePage::GrowthCentrePage(ServiceContainer &container, QWidget *parent)
    : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("growth_centre_page"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new AppBar(QStringLiteral("成长中心"));
  bar->setLeading(makeBackButton(this));
  layout->addWidget(bar);
  column_ = new QWidget;
  auto *columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(16, 16, 16, 24);
  QPointer<GrowthCentrePage> self(this);
  auto *list = new ListPlaceholder(column_, [self] {
    if (self) spawnGuarded(self->refresh());
  });
  indicator_ = new RefreshIndicator(list);
  layout->addWidget(list, 1);
  watcher_ = new ProviderWatcher(container, this, [this] { rebuild(); });
  rebuild();
}

QCoro::Task<void> GrowthCentrePage::refresh() {
  // A pull while a refresh runs starts nothing; the indicator stays until the wait has ended.
  if (indicator_->isRunning()) co_return;
  // The page may be destroyed during the wait, and indicator_ with it. The local guarded pointer
  // lives in the coroutine, so the code after the wait touches no member.
  QPointer<RefreshIndicator> indicator(indicator_);
  indicator->setRunning(true);
  // Invalidating comes first, so that the future asked for below belongs to the new read and not
  // to the value already held.
  container_.invalidate(growthProfileProvider);
  try {
    auto job = container_.future(growthProfileProvider);
    co_await std::move(job);
  } catch (...) {
    // The list shows the failure.
  }
  if (indicator) indicator->setRunning(false);
}

void GrowthCentrePage::rebuild() {
  auto *layout = static_cast<QVBoxLayout *>(column_->layout());
  // Only the items go; the layout and its margins stay. The stretch at the end is an item without
  // a widget, for which deleting null does nothing.
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AsyncValue<GrowthProfile> profile = watcher_->watch(growthProfileProvider);
  // During a refresh there may be no current value, so the previous one stands in and the card
  // does not give way to the loading view.
  const GrowthProfile *shown = profile.valueOrNull() ? profile.valueOrNull() : profile.previousOrNull();
  // A current failure comes first. Otherwise an earlier failure counts only if there is no earlier
  // value, so a retry after a failed first read keeps the error view up until it ends. The error
  // is shown only when there is no value to show.
  const std::exception_ptr error = profile.hasError()         ? profile.error()
                                   : profile.previousOrNull() ? nullptr
                                                              : profile.previousError();
  QPointer<GrowthCentrePage> self(this);
  if (shown) {
    layout->addWidget(buildGrowthLevelCard(shown->level));
  } else if (error) {
    layout->addWidget(new RetryErrorView(viewErrorFrom(error), [self] {
      if (self) self->container_.invalidate(growthProfileProvider);
    }));
  } else {
    layout->addWidget(new LoadingView(QStringLiteral("正在读取成长数据…")));
  }
  layout->addStretch(1);
}

}  // namespace ovra
