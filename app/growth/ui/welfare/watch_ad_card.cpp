/*
 * Builds the watch-ad card as a column: a row with icon, text and a trailing control, then a
 * progress bar and a grid of tier chips. WatchAdFigures::of works the figures out once from the
 * rules, today's status and the flow, and the status line, button, bar and chips all read that one
 * result. The card keeps no state and does not update itself, so a change in the flow reaches the
 * screen by building a new card.
 */
#include "app/growth/ui/welfare/watch_ad_card.h"

#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/ui/kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

namespace {

// One step of the ladder. The index counts from 0 but is shown from 1, so index 2 reads "第 3 条". A
// done step shows "已领" in place of its amount, and the current one gets the indigo colours. The
// caller never sets both flags for the same chip.
QWidget *tierChip(int index, int amount, bool done, bool current) {
  const AppTheme &theme = appTheme();
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  QLabel *order = makeThemedLabel(
      QStringLiteral("第 %1 条").arg(index + 1), theme.text.labelSmall.withWeight(current ? 700 : 400),
      [current](const AppTheme &t) { return current ? t.reward.indigoOnSoft : t.colors.onSurfaceVariant; });
  order->setAlignment(Qt::AlignCenter);
  column->addWidget(order);
  QLabel *value =
      done ? makeThemedLabel(QStringLiteral("已领"), theme.text.bodySmall,
                             [](const AppTheme &t) { return t.colors.outline; })
           : makeThemedLabel(QStringLiteral("+%1").arg(amount), theme.text.bodySmall.withWeight(700),
                             [current](const AppTheme &t) { return current ? t.reward.indigoOnSoft : t.reward.gold; });
  value->setAlignment(Qt::AlignCenter);
  column->addWidget(value);
  auto *chip = new GradientPanel(content, QMargins(4, 6, 4, 6), 12);
  if (current)
    chip->setThemedFlat([](const AppTheme &t) { return t.reward.indigoChip; }, theme.reward.indigo);
  else
    chip->setThemedFlat([](const AppTheme &t) { return t.colors.surfaceContainerLow; });
  chip->setObjectName(QStringLiteral("watch-ad-tier-%1").arg(index));
  return chip;
}

}  // namespace

// The rules may be null and the status empty while nothing has been loaded. Both go only to
// WatchAdFigures::of, so the code below must work from f and not read them directly.
QWidget *buildWatchAdCard(const SpeedStoneRules *rules, const std::optional<AdRewardStatus> &status,
                          const WatchAdFlowState &flow, std::function<void()> onWatch) {
  const AppTheme &theme = appTheme();
  const WatchAdFigures f = WatchAdFigures::of(rules, status, flow);
  auto *card = new QWidget;
  card->setObjectName(QStringLiteral("watch-ad-card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(8);
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  auto *icon = new ToneIconTile(V3Tone::blue,
                                new AppIcon(AppIconRef::line("circle-play"), 20, V3Tone::foreground(V3Tone::blue)), 42);
  icon->setObjectName(QStringLiteral("watch-ad-icon"));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto *copy = new QWidget;
  copy->setObjectName(QStringLiteral("watch-ad-copy"));
  auto *copyColumn = new QVBoxLayout(copy);
  copyColumn->setContentsMargins(0, 0, 0, 0);
  copyColumn->setSpacing(2);
  copyColumn->addWidget(makeThemedLabel(QStringLiteral("看广告赚晶石"), theme.text.bodyMedium.withWeight(700),
                                        [](const AppTheme &t) { return t.colors.onSurface; }));
  QLabel *line = makeThemedLabel(watchAdStatusLine(f, flow), theme.text.bodySmall,
                                 [](const AppTheme &t) { return t.colors.onSurfaceVariant; });
  line->setWordWrap(true);
  line->setObjectName(QStringLiteral("watch-ad-status"));
  copyColumn->addWidget(line);
  // A message of blanks alone gets no label, which would otherwise leave an empty line under the
  // status.
  if (!flow.message.trimmed().isEmpty()) {
    QLabel *message =
        flow.stage == WelfareStage::failed
            ? makeThemedLabel(flow.message, theme.text.bodySmall, [](const AppTheme &t) { return t.colors.error; })
            : makeThemedLabel(flow.message, theme.text.bodySmall, [](const AppTheme &t) { return t.colors.onSurface; });
    message->setWordWrap(true);
    copyColumn->addWidget(message);
  }
  row->addWidget(copy, 1);
  // The 12 repeats the row's own spacing and the 8 is the gap wanted before the trailing widget,
  // so a change to setSpacing above has to be made here too.
  row->addSpacing(8 - 12);
  QWidget *trailing = nullptr;
  // The order matters: a showing ad with at least one second left gets the countdown, any other
  // busy state the spinner. Only an idle flow gets the button, so the card offers no second start
  // while one runs.
  if (flow.busy() && flow.stage == WelfareStage::showing && flow.showingSeconds >= 1) {
    trailing = makeThemedLabel(QStringLiteral("%1 秒").arg(flow.showingSeconds), theme.text.bodyMedium,
                               [](const AppTheme &t) { return t.colors.onSurface; });
  } else if (flow.busy()) {
    trailing = new CircularSpinner(18, 2);
  } else {
    PillButton::Options options;
    options.compact = true;
    // The button is built even when watching is not possible; it then gets an empty function in
    // place of onWatch.
    auto *button =
        new PillButton(watchAdButtonLabel(f, flow), f.canWatch ? std::move(onWatch) : std::function<void()>(), options);
    button->setObjectName(QStringLiteral("watch-ad-go"));
    trailing = button;
  }
  row->addWidget(trailing, 0, Qt::AlignVCenter);
  column->addLayout(row);
  // Without a positive limit there is no bar, which also rules out a division by zero. The cast
  // keeps the fraction: 3 of 8 gives 0.375.
  if (f.limit > 0) column->addWidget(new GradientProgressBar(double(f.watched) / f.limit, 4));
  if (!f.ladder.empty()) {
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // The entries are indexes into the ladder, grouped by grid row. Taking rows.front() relies on
    // the check for an empty ladder above.
    const auto rows = watchAdTierRows(int(f.ladder.size()));
    const int perRow = int(rows.front().size());
    for (int r = 0; r < int(rows.size()); ++r) {
      for (int c = 0; c < int(rows[size_t(r)].size()); ++c) {
        const int j = rows[size_t(r)][size_t(c)];
        // With 2 ads watched, chips 0 and 1 are done, chip 2 is current and the rest are plain.
        // Once doneToday is set, no chip is current.
        grid->addWidget(tierChip(j, f.ladder[size_t(j)], j < f.watched, j == f.watched && !f.doneToday), r, c);
      }
    }
    // Equal stretch gives the columns equal shares of the width, so a chip in a shorter later row
    // does not spread out.
    for (int c = 0; c < perRow; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);
  }
  return card;
}

}  // namespace ovra
