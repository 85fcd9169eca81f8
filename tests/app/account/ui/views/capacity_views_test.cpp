// What the capacity views show of the figures: the visible minimum, the state pill, the percent texts,
// and the capacity card's states.

#include "app/account/ui/views/capacity_views.h"
#include "app/account/ui/views/capacity_card.h"
#include "app/account/ui/views/capacity_figures.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The 1 is widened before the shift, because shifting a 32-bit int by 40 is undefined. The views
// count in steps of 1024 as well, which is why exactly one kTiB is expected as "1 TB".
constexpr qint64 kTiB = qint64(1) << 40;
constexpr qint64 kGiB = qint64(1) << 30;

// Base and total are the same here, so no extra capacity is involved. Fields not set keep their
// defaults, and a test that needs them fills them in itself.
CapacitySummary summaryOf(qint64 used, qint64 total, bool synced) {
  CapacitySummary summary;
  summary.usage.usedBytes = used;
  summary.totalBytes = total;
  summary.baseBytes = total;
  summary.synced = synced;
  return summary;
}

// A missing label gives a text naming its id, so the comparison fails with a readable message
// instead of a null pointer crash.
QString labelText(QWidget &view, const char *id) {
  auto *label = view.findChild<QLabel *>(QString::fromLatin1(id));
  return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(id));
}

// Not being synced wins over any ratio, even 1.0. The near-full state starts at exactly 0.8, so
// 0.79 still counts as plenty.
TEST(CapacityFiguresTest, StatePillFollowsTheRatioWithoutTheMinimum) {
  const struct {
    bool synced;
    double ratio;
    const char *text;
    QColor textColor;
  } cases[] = {
      {false, 1.0, "同步中", QColor(0x6B, 0x72, 0x80)},  {true, 1.0, "容量已满", QColor(0xB4, 0x23, 0x18)},
      {true, 0.8, "即将用尽", QColor(0x9A, 0x67, 0x00)}, {true, 0.79, "余量充足", QColor(0x41, 0x5C, 0xE8)},
      {true, 0.0, "余量充足", QColor(0x41, 0x5C, 0xE8)},
  };
  for (const auto &c : cases) {
    const CapacityStatePill pill = capacityStatePill(c.synced, c.ratio);
    EXPECT_EQ(pill.text, QString::fromUtf8(c.text)) << c.ratio;
    EXPECT_EQ(pill.textColor, c.textColor) << c.ratio;
  }
}

// The minimum is for the drawn progress only: one byte of a tebibyte draws the sliver, yet the
// percent text stays "0.00%". Use of 6/5 of the total is capped at 1.0 and "100.00%", and the
// remaining bytes stop at 0 instead of going negative. In the unsynced case 5 GiB of 1024 GiB
// would be about 0.49%, so the expected "0.00%" shows that the ratio counts as 0 until the summary
// is synced.
TEST(CapacityFiguresTest, ProgressPercentAndRemaining) {
  const struct {
    CapacitySummary summary;
    double ring;
    double overview;
    const char *percent;
    qint64 remaining;
  } cases[] = {
      {summaryOf(0, kTiB, true), 0.0, 0.0, "0.00%", kTiB},
      {summaryOf(1, kTiB, true), kMinimumVisibleProgress, kMinimumVisibleProgress, "0.00%", kTiB - 1},
      {summaryOf(kTiB * 6 / 5, kTiB, true), 1.0, 1.0, "100.00%", 0},
      // Unsynced: the ring stays empty, the overview still shows that something is used.
      {summaryOf(5 * kGiB, kTiB, false), 0.0, kMinimumVisibleProgress, "0.00%", kTiB - 5 * kGiB},
      // A total of 0 with some use: ratio 0, yet the sliver shows.
      {summaryOf(10, 0, true), kMinimumVisibleProgress, kMinimumVisibleProgress, "0.00%", 0},
  };
  for (const auto &c : cases) {
    const auto &s = c.summary;
    const std::string label = s.toString().toStdString();
    // The ring gets the used bytes besides the ratio: with a total of 0 the ratio is 0 as well,
    // and only the bytes tell that something is used.
    EXPECT_DOUBLE_EQ(ringProgress(s.usage.usedBytes, capacityUsageRatio(s), s.synced), c.ring) << label;
    EXPECT_DOUBLE_EQ(overviewProgress(s), c.overview) << label;
    EXPECT_EQ(overviewPercent(s), QString::fromLatin1(c.percent)) << label;
    EXPECT_EQ(remainingBytes(s.totalBytes, s.usage.usedBytes), c.remaining) << label;
  }
}

// The card is given the remaining bytes and the ratio ready-made, so the caller has to cap them:
// for 6/5 used, the test passes 0 and 1.0.
TEST(CapacityViewsTest, RingCardAndOverviewShowDashesUntilSynced) {
  CapacityRingCard full(kTiB * 6 / 5, kTiB, 0, true, 1.0);
  EXPECT_EQ(labelText(full, "capacity_state_pill"), QStringLiteral("容量已满"));
  EXPECT_EQ(full.findChild<CapacityRing *>()->centreText(), QStringLiteral("0 B"));
  EXPECT_DOUBLE_EQ(full.findChild<CapacityBar *>()->value(), 1.0);

  // A real remaining figure is passed in, and the centre must still show dashes, because the total
  // behind it isn't confirmed.
  CapacityRingCard unsynced(5 * kGiB, kTiB, kTiB - 5 * kGiB, false, 0.0);
  EXPECT_EQ(unsynced.findChild<CapacityRing *>()->centreText(), QStringLiteral("--"));
  EXPECT_EQ(labelText(unsynced, "capacity_state_pill"), QStringLiteral("同步中"));
  EXPECT_DOUBLE_EQ(unsynced.findChild<CapacityRing *>()->value(), 0.0);

  // While unsynced, the total and the remaining bytes are dashes, but the used bytes, the resource
  // count and the local downloads are still shown. The 2048 local bytes come out as "2 KB".
  CapacitySummary summary = summaryOf(5 * kGiB, kTiB, false);
  summary.usage.resourceCount = 7;
  summary.localDownloadedBytes = 2048;
  CapacityOverviewBlock overview(summary);
  EXPECT_EQ(labelText(overview, "capacity_overview_used"), QStringLiteral("已使用 5 GB / --"));
  EXPECT_EQ(labelText(overview, "capacity_total"), QStringLiteral("--"));
  EXPECT_EQ(labelText(overview, "capacity_remaining"), QStringLiteral("--"));
  EXPECT_EQ(labelText(overview, "capacity_used"), QStringLiteral("5 GB"));
  EXPECT_EQ(labelText(overview, "capacity_resource_count"), QStringLiteral("7 个（含保险箱）"));
  EXPECT_EQ(labelText(overview, "capacity_local"), QStringLiteral("2 KB"));
}

// Expired and refunded share the neutral tone, so the text alone tells them apart. The tone is
// checked on packStatusLook(), the text on the pill itself.
TEST(CapacityViewsTest, PackStatusPills) {
  const struct {
    CapacityPackStatus status;
    const char *text;
    StatusTone::Value tone;
  } cases[] = {{CapacityPackStatus::active, "生效中", StatusTone::inProgress},
               {CapacityPackStatus::gracePeriod, "缓冲期内", StatusTone::needsAction},
               {CapacityPackStatus::expired, "已到期", StatusTone::neutral},
               {CapacityPackStatus::refunded, "已退款", StatusTone::neutral}};
  for (const auto &c : cases) {
    EXPECT_EQ(CapacityPackStatusPill(c.status).text(), QString::fromUtf8(c.text));
    EXPECT_EQ(packStatusLook(c.status).tone, c.tone);
  }
}

// One card goes through all the states in turn, so each show() must replace every text and the
// progress of the state before.
TEST(CapacityCardTest, FiguresOnlyForASyncedSummary) {
  std::unique_ptr<CapacityCard> card(CapacityCard::detached());
  EXPECT_EQ(card->valueText(), QStringLiteral("正在统计…"));
  EXPECT_EQ(card->footerText(), QStringLiteral("正在统计…"));

  // With nothing used the bar is truly empty; the minimum applies only from the first used byte.
  // The card's percent has one decimal, where the overview block has two.
  card->show(AsyncValue<CapacitySummary>::data(summaryOf(0, kTiB, true)));
  EXPECT_EQ(card->valueText(), QStringLiteral("0 B / 1 TB"));
  EXPECT_EQ(card->footerText(), QStringLiteral("已用 0.0% · 剩余 1 TB"));
  EXPECT_DOUBLE_EQ(card->progress(), 0.0);

  // Ten bytes used of a total of 0 must not divide by zero: the text says 0.0% while the bar shows
  // the sliver.
  card->show(AsyncValue<CapacitySummary>::data(summaryOf(10, 0, true)));
  EXPECT_EQ(card->footerText(), QStringLiteral("已用 0.0% · 剩余 0 B"));
  EXPECT_DOUBLE_EQ(card->progress(), kMinimumVisibleProgress);

  card->show(AsyncValue<CapacitySummary>::data(summaryOf(kTiB * 6 / 5, kTiB, true)));
  EXPECT_EQ(card->footerText(), QStringLiteral("已用 100.0% · 剩余 0 B"));
  EXPECT_DOUBLE_EQ(card->progress(), 1.0);

  // An unsynced summary and a failed load look the same to the user. The card was full just
  // before, so the progress must drop from 1.0 to 0.0 and not keep its last value.
  for (const auto &state :
       {AsyncValue<CapacitySummary>::data(summaryOf(5 * kGiB, kTiB, false)),
        AsyncValue<CapacitySummary>::failure(std::make_exception_ptr(std::runtime_error("offline")))}) {
    card->show(state);
    EXPECT_EQ(card->valueText(), QStringLiteral("容量暂不可用"));
    EXPECT_EQ(card->footerText(), QStringLiteral("容量信息暂不可用，点击查看"));
    EXPECT_DOUBLE_EQ(card->progress(), 0.0);
  }
}

}  // namespace
}  // namespace ovra
