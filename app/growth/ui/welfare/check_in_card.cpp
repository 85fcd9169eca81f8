/*
 * Builds the daily check-in card as a widget tree from a growth profile that may still be loading.
 * The profile's current value is used first, then its previous one, so a reload keeps the strip on
 * screen; only with neither does the card hold a loading view. CheckInCycle turns the check-in
 * status into the days of the strip and dayCell draws each by its state. The caller's callback
 * reaches the button only while today is open and no check-in is running.
 */
#include "app/growth/ui/welfare/check_in_card.h"

#include "app/growth/domain/welfare/check_in_cycle.h"
#include "app/growth/ui/crystals/brand_hero_card.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

namespace {

// Read from the theme in force at the call, so the icon and chest note get a fixed colour, not a
// picker.
QColor checkInAmber() { return appTheme().reward.gold; }

QWidget *dayCell(const CheckInDay &day) {
  const AppTheme &theme = appTheme();
  const bool today = day.isToday;
  const bool checked = day.checked;
  // Today is tested before checked, so a checked today still takes onBrand. The two flags are
  // captured by value, which keeps the picker usable after this call has returned and the day is
  // gone.
  const ThemeColorPick text = [today, checked](const AppTheme &t) {
    return today ? t.reward.onBrand : checked ? t.reward.indigoOnSoft : t.colors.onSurface;
  };
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto *labelRow = new QHBoxLayout;
  labelRow->setSpacing(2);
  labelRow->addStretch(1);
  // The ticket marks the last day of the strip, but is left out once that day is today.
  if (day.isLast && !day.isToday)
    labelRow->addWidget(new AppIcon(AppIconRef::line("ticket-percent"), 11, checkInAmber()));
  labelRow->addWidget(makeThemedLabel(day.isToday ? QStringLiteral("今天") : QStringLiteral("第%1天").arg(day.day),
                                      theme.text.labelSmall, text));
  labelRow->addStretch(1);
  column->addLayout(labelRow);
  // A reward below 1 shows a dash instead of "+0".
  QLabel *reward = makeThemedLabel(day.reward < 1 ? QStringLiteral("—") : QStringLiteral("+%1").arg(day.reward),
                                   theme.text.bodyMedium.withWeight(700), text);
  reward->setAlignment(Qt::AlignCenter);
  column->addWidget(reward);
  if (day.checked) {
    column->addWidget(new AppIcon(AppIconRef::line("circle-check-big"), 12, text(theme)), 0, Qt::AlignHCenter);
  } else {
    QLabel *pending = makeThemedLabel(QStringLiteral("待签"), theme.text.labelSmall, text);
    pending->setAlignment(Qt::AlignCenter);
    column->addWidget(pending);
  }
  auto *cell = new GradientPanel(content, QMargins(2, 6, 2, 6), 12);
  // Only days other than today get a flat fill here: indigoSoft when checked, surfaceContainerLow
  // when open. Today passes both tests by and keeps the fill GradientPanel was built with, checked
  // or not, which is what its onBrand text goes with.
  if (day.checked && !day.isToday)
    cell->setThemedFlat([](const AppTheme &t) { return t.reward.indigoSoft; });
  else if (!day.isToday)
    cell->setThemedFlat([](const AppTheme &t) { return t.colors.surfaceContainerLow; });
  cell->setObjectName(QStringLiteral("check-in-day-%1").arg(day.day));
  return cell;
}

}  // namespace

QWidget *buildCheckInCard(const AsyncValue<GrowthProfile> &profile, bool checkingIn, std::function<void()> onCheckIn) {
  const AppTheme &theme = appTheme();
  const GrowthProfile *shown = profile.valueOrNull() ? profile.valueOrNull() : profile.previousOrNull();
  QWidget *content = nullptr;
  if (!shown) {
    content = new LoadingView(QStringLiteral("正在读取签到…"), true);
  } else {
    const CheckInStatus &status = shown->checkIn;
    const CheckInCycle cycle = CheckInCycle::of(status);
    content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeThemedLabel(QStringLiteral("每日签到"), theme.text.titleMedium.withWeight(700),
                                      [](const AppTheme &t) { return t.colors.onSurface; }));
    titles->addWidget(makeThemedLabel(QStringLiteral("连续签到 %1 天").arg(status.continuousDays), theme.text.bodySmall,
                                      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }));
    header->addLayout(titles, 1);
    const QString chest = checkInChestNote(status);
    if (!chest.isEmpty())
      header->addWidget(makePlainLabel(chest, theme.text.bodySmall.withWeight(700), checkInAmber()));
    column->addLayout(header);
    auto *strip = new QHBoxLayout;
    strip->setSpacing(4);
    for (const CheckInDay &day : cycle.days) strip->addWidget(dayCell(day), 1);
    column->addLayout(strip);
    PillButton::Options options;
    options.height = 38;
    std::function<void()> action;
    // Three cases: checked today gives a ghost button without action, a running check-in keeps the
    // normal style but also has no action, and otherwise the callback moves in. A second press
    // during a running check-in thus has nothing to call.
    if (status.todayChecked)
      options.style = V3PillStyle::ghost;
    else if (!checkingIn)
      action = std::move(onCheckIn);
    // The label depends on the status alone, so it stays the same while a check-in is running.
    auto *button = new PillButton(checkInButtonLabel(status), action, options);
    button->setObjectName(QStringLiteral("growth_check_in"));
    column->addWidget(button, 0, Qt::AlignRight);
  }
  auto *card = new AppCard(content);
  card->setObjectName(QStringLiteral("check-in-card"));
  return card;
}

}  // namespace ovra
