/*
 * Shows an account's storage use as a compact clickable card that keeps up with a stream of
 * summary states. The public constructor builds the widgets through the private one and only then
 * subscribes, so the first state already finds its labels and bar. Each state goes to show(),
 * which gets its numbers through figuresOf(), as progressOf() does for the bar; text and bar
 * therefore agree on when there is nothing to show. Clicks on the card and on its pill both end in
 * push(), which does nothing without a container.
 */
#include "app/account/ui/views/capacity_card.h"

#include "app/account/ui/views/capacity_figures.h"
#include "app/account/ui/views/rights_feeds.h"
#include "app/core/format.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace ovra {

namespace capacity_card_detail {

// Wraps the label's text onto at most two lines.
void clampToTwoLines(QLabel *label) {
  label->setWordWrap(true);
  // The extra 2 pixels leave room for rounding: a line spacing of 16.4 gives 34.8, cut to 34. Text
  // beyond the second line is clipped, without an ellipsis.
  label->setMaximumHeight(static_cast<int>(QFontMetricsF(label->font()).lineSpacing() * 2 + 2));
}

}  // namespace capacity_card_detail

// Returns a copy, so the caller may keep it after the state is gone. A summary that is present but
// not synced counts as no figures at all.
std::optional<CapacitySummary> CapacityCard::figuresOf(const AsyncValue<CapacitySummary> &state) {
  const CapacitySummary *summary = state.hasValue() ? state.valueOrNull() : nullptr;
  if (!summary || !summary->synced) return std::nullopt;
  return *summary;
}

double CapacityCard::progressOf(const AsyncValue<CapacitySummary> &state) {
  const auto figures = figuresOf(state);
  // Without figures, or with nothing used, the bar stays empty. From the first byte on,
  // visibleProgress() lifts it to at least 0.04, so 1 byte used already shows.
  if (!figures || figures->usage.usedBytes < 1) return 0.0;
  return visibleProgress(figures->usage.usedBytes, capacityUsageRatio(*figures));
}

// Delegating first matters: show() writes to labels and a bar that must exist by the time a state
// arrives. The guarded pointer turns a late callback into a no-op once the card is destroyed.
CapacityCard::CapacityCard(ServiceContainer &container, QWidget *parent) : CapacityCard(&container, parent) {
  QPointer<CapacityCard> self(this);
  followCapacitySummary(this, container, [self](const AsyncValue<CapacitySummary> &state) {
    if (self) self->show(state);
  });
}

CapacityCard *CapacityCard::detached(QWidget *parent) {
  auto *card = new CapacityCard(nullptr, parent);
  // With no subscription to deliver a first state, loading is shown here so that the labels are
  // not blank.
  card->show(AsyncValue<CapacitySummary>::loading());
  return card;
}

CapacityCard::CapacityCard(ServiceContainer *container, QWidget *parent) : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("CapacityCard"));
  setCursor(Qt::PointingHandCursor);
  const TextTheme &text = appTheme().text;
  const auto onSurface = [](const AppTheme &t) { return t.colors.onSurface; };
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  auto *row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(makeThemedLabel(QStringLiteral("云盘容量"), text.titleMedium.withWeight(600), onSurface, content));
  row->addStretch(1);
  used_ = makeThemedLabel(QString(), text.bodyMedium.withWeight(700), onSurface, content);
  used_->setObjectName(QStringLiteral("capacity_card_used"));
  total_ = makeThemedLabel(QString(), text.bodyMedium.withWeight(500), onSurface, content);
  total_->setObjectName(QStringLiteral("capacity_card_total"));
  row->addWidget(used_);
  capacity_card_detail::clampToTwoLines(total_);
  row->addWidget(total_);
  row->addSpacing(9);
  QPointer<CapacityCard> self(this);
  auto *expand = new PillButton(
      QStringLiteral("扩容"),
      [self] {
        if (self) self->push(QStringLiteral("/membership?section=capacity"));
      },
      PillButton::Options{V3PillStyle::brand, std::nullopt, true, false, std::nullopt}, content);
  expand->setObjectName(QStringLiteral("capacity_card_expand"));
  row->addWidget(expand);
  column->addLayout(row);
  bar_ = new GradientProgressBar(0, 8, content);
  column->addWidget(bar_);
  footer_ = makeThemedLabel(
      QString(), text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content);
  capacity_card_detail::clampToTwoLines(footer_);
  footer_->setObjectName(QStringLiteral("capacity_card_footer"));
  column->addWidget(footer_);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  AppCard::Options options;
  options.padding = QMargins(0, 0, 0, 0);
  options.radius = 18;
  outer->addWidget(new AppCard(content, options, this));
}

// Both branches set all three labels, so nothing from an earlier state lingers. Used and total are
// separate labels for their different weights; valueText() joins them again.
void CapacityCard::show(const AsyncValue<CapacitySummary> &state) {
  const auto figures = figuresOf(state);
  bar_->setValue(progressOf(state));
  if (figures) {
    const qint64 used = figures->usage.usedBytes;
    used_->setText(Format::bytes(used));
    total_->setText(QStringLiteral(" / ") + Format::bytes(figures->totalBytes));
    footer_->setText(QStringLiteral("已用 ") + Format::percent(capacityUsageRatio(*figures), 1) +
                     QStringLiteral(" · 剩余 ") + Format::bytes(remainingBytes(figures->totalBytes, used)));
    return;
  }
  // No figures means loading or unavailable, and a finished but unsynced summary falls under the
  // second. The message goes into the total label while the used label is emptied, so valueText()
  // returns just the message.
  const bool loading = state.isLoading();
  used_->setText(QString());
  total_->setText(loading ? QStringLiteral("正在统计…") : QStringLiteral("容量暂不可用"));
  footer_->setText(loading ? QStringLiteral("正在统计…") : QStringLiteral("容量信息暂不可用，点击查看"));
}

QString CapacityCard::valueText() const { return used_->text() + total_->text(); }

QString CapacityCard::footerText() const { return footer_->text(); }

double CapacityCard::progress() const { return bar_->value(); }

void CapacityCard::push(const QString &location) {
  // The container is null for a detached card, and becomes null when the container is destroyed
  // before the card.
  if (!container_) return;
  try {
    container_->read(appRouterProvider)->pushPage(location);
  } catch (...) {
    // Without a router (a preview) the card leads nowhere.
  }
}

void CapacityCard::mouseReleaseEvent(QMouseEvent *event) {
  // Releasing outside the card cancels the click, as with an ordinary button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    push(QStringLiteral("/capacity"));
  QWidget::mouseReleaseEvent(event);
}

}  // namespace ovra
